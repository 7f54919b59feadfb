/*
 * Decodes UTF-8 one sequence at a time under a strict rule. IsValidUtf8 walks the text sequence by
 * sequence and fails at the first position where no valid sequence starts.
 */
#include "transfer/utf8.h"

namespace vobisk {

std::size_t Utf8SequenceAt(std::string_view text, std::size_t at, char32_t& code_point) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length;
  char32_t value, lowest;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, lowest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, lowest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, lowest = 0x10000;
  } else {
    return 0;
  }
  // A lead byte whose sequence would run past the end of the text is invalid, not read beyond it.
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    value = value << 6 | (byte(at + i) & 0x3F);
  }
  // For example, 0xC3 0xA9 gives 3 << 6 | 0x29 = 0xE9, which is accepted with length 2. By
  // contrast, 0xC0 0x80 decodes to 0, which is below 0x80, so it is refused as overlong.
  if (value < lowest || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0;
  code_point = value;
  return length;
}

bool IsValidUtf8(std::string_view text) {
  char32_t code_point = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8SequenceAt(text, at, code_point);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace vobisk
