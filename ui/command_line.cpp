/*
 * Turns a raw command line or shell-split arguments into a parameter list, then reads the two
 * switches from fixed positions.
 */
#include "ui/command_line.h"

namespace vobisk {

namespace {

constexpr std::string_view kRunSwitch = "/run";
constexpr std::string_view kCloseSwitch = "/close";

// Parameter n, or empty text if there is none.
std::string_view ParamStr(const std::vector<std::string>& parameters, std::size_t n) {
  return n < parameters.size() ? std::string_view(parameters[n]) : std::string_view();
}

bool IsSeparator(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code >= 1 && code <= 32;
}
}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> parameters;
  std::size_t i = 0;
  // Past the end, reads as NUL, so a NUL byte inside the line also ends parsing.
  const auto at = [&](std::size_t k) { return k < line.size() ? line[k] : '\0'; };
  for (;;) {
    for (;;) {
      while (at(i) != '\0' && IsSeparator(at(i))) ++i;
      // Only a "" at the start of a parameter is skipped. Inside one, as in x""y, it adds nothing
      // and gives "xy".
      if (at(i) == '"' && at(i + 1) == '"') {
        i += 2;
      } else {
        break;
      }
    }
    if (at(i) == '\0') break;
    std::string parameter;
    while (at(i) != '\0' && !IsSeparator(at(i))) {
      if (at(i) == '"') {
        ++i;
        while (at(i) != '\0' && at(i) != '"') parameter += line[i++];
        // A quote left unclosed runs to the end of the line. For example, a "b c"d ""  e splits
        // into a, b cd, e.
        if (at(i) == '"') ++i;
      } else {
        parameter += line[i++];
      }
    }
    parameters.push_back(std::move(parameter));
  }
  return parameters;
}

std::vector<std::string> ParametersFromArguments(int argc, const char* const* argv) {
  std::vector<std::string> parameters;
  for (int i = 0; i < argc; ++i) {
    // Parameter 0 is kept even when empty or null (as ""), so switch positions stay counted from
    // the program.
    if (i == 0 || (argv[i] != nullptr && argv[i][0] != '\0')) parameters.emplace_back(argv[i] ? argv[i] : "");
  }
  return parameters;
}

Switches ReadSwitches(const std::vector<std::string>& parameters) {
  // Missing parameters compare as empty text, so a short list simply yields false switches.
  return {ParamStr(parameters, 1) == kRunSwitch, ParamStr(parameters, 2) == kCloseSwitch};
}

}  // namespace vobisk
