#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vobisk::tools {

// Bytes written as pairs of hex digits without separators ("0D0A11", either case). No value for
// an empty text, an odd number of digits or any other character.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text);

}  // namespace vobisk::tools
