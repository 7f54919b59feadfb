#pragma once

#include <filesystem>
#include <string>

namespace vobisk {

// The longest first line read of a file the system keeps about a device or a process (sysfs
// attributes, /proc): a USB adapter or a process names itself, and is not trusted to be short.
inline constexpr std::size_t kLongestSystemLine = 4096;

// The first line of such a file, without its end, at most kLongestSystemLine bytes; empty when
// it cannot be read.
std::string FirstLine(const std::filesystem::path& file);

}  // namespace vobisk
