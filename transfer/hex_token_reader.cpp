/*
 * Parses firmware text into bytes, one token of up to two characters per call, skipping white
 * space first and pushing back the character that ends a short token.
 */
#include "transfer/hex_token_reader.h"

namespace vobisk {

namespace {

constexpr int kTokenWidth = 2;

bool IsWhiteSpace(int c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }

int DigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::uint8_t> HexTokenReader::Next() {
  int c = source_.Get();
  while (IsWhiteSpace(c)) c = source_.Get();
  if (c == EOF) return std::nullopt;

  int used = 0;
  bool negative = false;
  const bool signed_token = c == '+' || c == '-';
  if (signed_token) {
    negative = c == '-';
    ++used;
    c = source_.Get();
  }
  int digits = 0;
  unsigned value = 0;
  // The sign counts toward the width, so "-5" fills the token and a sign leaves room for one digit
  // only.
  while (used < kTokenWidth) {
    const int digit = DigitValue(c);
    if (digit < 0) {
      if (c != EOF) source_.Unget(c);
      break;
    }
    value = value * 16 + static_cast<unsigned>(digit);
    ++digits;
    ++used;
    if (used == kTokenWidth) break;
    c = source_.Get();
    // "0x" is a prefix only without a sign; it takes the whole width and is worth 0.
    if (!signed_token && digits == 1 && value == 0 && (c == 'x' || c == 'X')) break;
  }
  if (digits == 0) return std::nullopt;
  // Unsigned wraparound: "-1" gives 0xFFFFFFFF, masked below to 0xFF.
  if (negative) value = 0u - value;
  return static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace vobisk
