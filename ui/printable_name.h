#pragma once

#include <string>
#include <string_view>

namespace vobisk {

// A file or port name as a trace line or a message prints it: control characters (0x00-0x1F,
// 0x7F) are written escaped (\n, \r, \t, \xNN), so that a name cannot start a line of its own;
// every other byte, Cyrillic in any encoding included, stays as it is.
std::string PrintableName(std::string_view name);

}  // namespace vobisk
