// The Windows command-line splitter against a model written again from the rules: separators
// are the characters 1 to 32 outside quotes; quotes are dropped; quoted and unquoted pieces that
// touch form one parameter; an empty pair of quotes where a parameter would begin is skipped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/command_line.h"

namespace {

bool Separator(char c) { return static_cast<unsigned char>(c) >= 1 && static_cast<unsigned char>(c) <= 32; }

std::vector<std::string> ModelSplit(const std::string& line) {
  // The line ends at its first NUL, as a C string does.
  const std::string text = line.substr(0, line.find('\0'));
  std::vector<std::string> parameters;
  std::size_t at = 0;
  while (at < text.size()) {
    if (Separator(text[at])) {
      ++at;
      continue;
    }
    if (text.compare(at, 2, "\"\"") == 0) {
      at += 2;
      continue;
    }
    std::string parameter;
    bool quoted = false;
    for (; at < text.size() && (quoted || !Separator(text[at])); ++at) {
      if (text[at] == '"')
        quoted = !quoted;
      else
        parameter += text[at];
    }
    parameters.push_back(parameter);
  }
  return parameters;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> parameters = vobisk::SplitCommandLine(line);
  if (parameters != ModelSplit(line)) std::abort();
  const vobisk::Switches switches = vobisk::ReadSwitches(parameters);
  if (switches.run_on_activation != (parameters.size() > 1 && parameters[1] == "/run")) std::abort();
  if (switches.close_after_success != (parameters.size() > 2 && parameters[2] == "/close")) std::abort();
  return 0;
}
