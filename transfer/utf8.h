#pragma once

#include <cstddef>
#include <string_view>

namespace vobisk {

// Names (of files, ports, hosts) are bytes; where they are shown they are read as UTF-8 by this
// rule: no overlong forms, no surrogates, nothing past U+10FFFF.

// The length of the UTF-8 sequence that starts at text[at] (1 to 4), with its code point; 0 when
// no valid sequence starts there.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at, char32_t& code_point);

// Whether the whole text is valid UTF-8.
bool IsValidUtf8(std::string_view text);

}  // namespace vobisk
