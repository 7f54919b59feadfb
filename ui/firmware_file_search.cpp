/*
 * Scans a directory for the first entry whose name ends in the firmware extension, using the
 * narrow name form the program opens files by.
 */
#include "ui/firmware_file_search.h"

#include <system_error>

namespace vobisk {

namespace {

constexpr std::string_view kFirmwareExtension = ".fmw";

bool MatchesFirmwarePattern(const std::string& name) {
  if (name.size() < kFirmwareExtension.size()) return false;
  const std::string_view tail = std::string_view(name).substr(name.size() - kFirmwareExtension.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    // Only ASCII letters are folded, so ".FMW" and ".Fmw" match, and a name that is exactly ".fmw"
    // matches too.
    const char c = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] - 'A' + 'a') : tail[i];
    if (c != kFirmwareExtension[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> FirstFirmwareEntry(const std::filesystem::path& dir) {
  std::error_code error;
  // With the error_code overloads, a folder that cannot be opened runs no iteration, and a failed
  // step ends the scan, so both give no value rather than throwing.
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    std::string name = NarrowFileName(it->path().filename());
    if (MatchesFirmwarePattern(name)) return name;
  }
  return std::nullopt;
}

}  // namespace vobisk
