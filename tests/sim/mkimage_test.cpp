// Firmware images from vobisk-mkimage's library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "mkimage/mkimage.h"

namespace vobisk::mkimage {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The payload sizes of the packets, walking the length prefixes; fails unless they end exactly
// at the image's end.
std::vector<std::size_t> WalkPackets(const Bytes& image) {
  // Each packet is a two-byte big-endian length, then that many payload bytes: bytes 00 03 and
  // three more give payload 3 and move at to 5.
  std::vector<std::size_t> payloads;
  std::size_t at = 0;
  while (at < image.size()) {
    EXPECT_LE(at + 2, image.size());
    // A lone trailing byte cannot hold a length: the walk stops there and leaves at short of the
    // size, so the final check fails too.
    if (at + 2 > image.size()) break;
    payloads.push_back(std::size_t{image[at]} << 8 | image[at + 1]);
    // A length running past the end leaves at beyond the size, which the final EXPECT_EQ reports.
    at += 2 + payloads.back();
  }
  EXPECT_EQ(at, image.size());
  return payloads;
}

// The expected shape of an image for one payload size and byte limit.
struct LimitCase {
  std::size_t payload;
  std::size_t limit;
  std::size_t full_packets;
  std::size_t last_payload;  // of a cut packet after the full ones; 0: none
};

TEST(MkImage, UpToLimitFillsWholePacketsThenACutOne) {
  // A packet of 100 bytes takes 102. With limit 1000, 9 full packets take 918, and the 82 bytes
  // left become a 2-byte prefix and 80 payload bytes. At 920 only a bare prefix would fit and no
  // empty packet is made, while 921 fits 1 byte. Empty packets take 2 bytes each, so 3 fit in 7.
  // With 65535, 3 packets take 196611 bytes, leaving 3389 − 2 = 3387.
  const std::vector<LimitCase> cases = {
      {100, 1000, 9, 80}, {100, 918, 9, 0}, {100, 920, 9, 0}, {100, 921, 9, 1},
      {100, 50, 0, 48},   {100, 2, 0, 0},   {0, 7, 3, 0},     {65535, 200'000, 3, 3387},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "payload " << c.payload << " limit " << c.limit);
    const Bytes image = MakeImageUpTo(c.payload, c.limit, 7);
    // The image may fall short of the limit but never passes it.
    EXPECT_LE(image.size(), c.limit);
    std::vector<std::size_t> expected(c.full_packets, c.payload);
    if (c.last_payload != 0) expected.push_back(c.last_payload);
    EXPECT_EQ(WalkPackets(image), expected);
  }
}

TEST(MkImage, ExactPacketsAreDeterministicAndCarryTrickyBytes) {
  const Bytes image = MakeImage(64, 5, 42);
  EXPECT_EQ(WalkPackets(image), std::vector<std::size_t>(5, 64));
  EXPECT_EQ(image, MakeImage(64, 5, 42));
  EXPECT_NE(image, MakeImage(64, 5, 43));
  for (const std::uint32_t seed : {0u, 0xFFFFFFFFu}) {  // no seed gets the generator stuck
    const Bytes image_of_seed = MakeImage(64, 1, seed);
    // Counts zeros from offset 6, the last 60 of the 64 payload bytes.
    EXPECT_LT(std::count(image_of_seed.begin() + 6, image_of_seed.end(), 0), 8) << seed;
  }
  // The first packet's payload, after its 2-byte length.
  const Bytes payload(image.begin() + 2, image.begin() + 66);
  // NUL, XON, XOFF and Ctrl-Z, bytes a terminal line may treat specially, must each appear in the
  // payload.
  for (const std::uint8_t tricky : {0x00, 0x11, 0x13, 0x1A})
    EXPECT_NE(std::find(payload.begin(), payload.end(), tricky), payload.end()) << int{tricky};
  // Not a constant pattern.
  EXPECT_GT(std::count_if(payload.begin(), payload.end(), [&](std::uint8_t b) { return b != payload[10]; }), 32);
}

// Parses the hex text strictly: two upper-case digits per byte, one blank between bytes, at
// most bytes_per_line to a line, CR LF after every line.
bool ParseHexText(const std::string& text, std::size_t bytes_per_line, Bytes& out) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) return false;
    const std::string line = text.substr(at, end - at);
    // A line of n bytes has 3n − 1 characters, so "AB CD" (5) gives (5+1)/3 = 2 bytes. An empty
    // line fails the modulo test and is refused.
    if ((line.size() + 1) % 3 != 0 || (line.size() + 1) / 3 > bytes_per_line) return false;
    for (std::size_t i = 0; i < line.size(); i += 3) {
      const std::string token = line.substr(i, 2);
      // Lower-case digits are refused here, though sscanf's %X alone would accept them.
      if (!std::all_of(token.begin(), token.end(),
                       [](char ch) { return std::isdigit(ch) || (ch >= 'A' && ch <= 'F'); }))
        return false;
      // Each byte but a line's last must be followed by exactly one blank.
      if (i + 2 < line.size() && line[i + 2] != ' ') return false;
      unsigned char byte = 0;
      if (std::sscanf(token.c_str(), "%2hhX", &byte) != 1) return false;
      out.push_back(byte);
    }
    at = end + 2;
  }
  // Empty text parses as zero bytes.
  return true;
}

TEST(MkImage, HexTextRoundTrips) {
  const Bytes image = MakeImage(1000, 1, 3);
  for (const std::size_t per_line : {1u, 16u, 32u}) {
    // Sizes cover empty input, exact multiples of a line and one more, and 1002, the whole image
    // with its 2-byte prefix.
    for (const std::size_t size : {0u, 1u, 31u, 32u, 33u, 1002u}) {
      const Bytes part(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size));
      const std::string text = ToHexText(part, per_line);
      Bytes parsed;
      EXPECT_TRUE(ParseHexText(text, per_line, parsed)) << per_line << "/" << size;
      EXPECT_EQ(parsed, part) << per_line << "/" << size;
      // Every line ends in CR LF, so the line count is size / per_line rounded up: 33 bytes at 16
      // per line give 3, and 0 bytes give none.
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
                static_cast<std::ptrdiff_t>((size + per_line - 1) / per_line));
    }
  }
}

}  // namespace
}  // namespace vobisk::mkimage
