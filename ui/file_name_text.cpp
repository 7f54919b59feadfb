/*
 * Turns file-name bytes into displayable UTF-8. Valid UTF-8 passes through unchanged, and anything
 * else is transcoded byte by byte from Windows-1251 through the table and AppendUtf8.
 */
#include "ui/file_name_text.h"

#include <cstdint>

namespace vobisk {

namespace {

// Windows-1251 from 0x80 on; 0xC0-0xFF are U+0410-U+044F (А-я). 0x98 is unassigned.
constexpr char16_t kWindows1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// Writes at most three bytes, enough for every value it is given here, since all table entries and
// 0x0410–0x044F lie below 0x10000.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

// Applies the same strict rule as Utf8SequenceAt, so only text that is entirely valid counts.
bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::size_t length = 0;
    char32_t c = 0, least = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, c = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, c = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, c = lead & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = c << 6 | (next & 0x3F);
    }
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if (c < least || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

std::string FileNameForDisplay(std::string_view name) {
  // A single invalid sequence makes the whole name be read as Windows-1251, including any bytes
  // that were valid UTF-8.
  if (IsValidUtf8(name)) return std::string(name);
  std::string text;
  for (const char byte : name) {
    const auto b = static_cast<std::uint8_t>(byte);
    // ASCII bytes are kept as they are. 0xC0–0xFF map linearly, so 0xC0 becomes U+0410; 0x80–0xBF
    // come from the table at b − 0x80.
    if (b < 0x80)
      text += byte;
    else if (b >= 0xC0)
      AppendUtf8(text, 0x0410 + (b - 0xC0));
    else
      AppendUtf8(text, kWindows1251High[b - 0x80]);
  }
  return text;
}

}  // namespace vobisk
