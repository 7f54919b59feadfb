#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vobisk {

// The name of the first entry of `dir`, in the order the file system lists them (nothing is
// sorted), whose name matches *.fmw: files, directories and hidden entries alike. The extension
// is matched without regard to letter case, as on the systems the firmware files come from.
// No value when there is none or the folder cannot be read.
std::optional<std::string> FirstFirmwareEntry(const std::filesystem::path& dir);

// A file's name as the program opens files by it: its bytes on Linux, the system's code page on
// Windows (where the C runtime's narrow names are in that code page).
std::string NarrowFileName(const std::filesystem::path& name);

}  // namespace vobisk
