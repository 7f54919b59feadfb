/*
 * Tests FirmwareImage's hex-text parser, its capacity limit, its packet layout and the verdict of
 * LoadAndCheck. Each text is written to a tmpfile and loaded through Load from a FILE*. The token
 * cases also load the same text from a string_view, to show that both paths give the same bytes.
 * The layout cases show that a packet is a two-byte length N, high byte first, followed by N
 * bytes.
 */
#include "transfer/firmware_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vobisk {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps the result and the image together so that one case can check both.
struct Loaded {
  FirmwareImage::LoadResult result;
  FirmwareImage image;
  const Bytes& bytes() const { return image.bytes(); }
};

// A file that holds the text, opened for reading from its start.
std::FILE* FileWith(const std::string& text) {
  // tmpfile is removed when it is closed, so nothing is left behind.
  std::FILE* file = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  return file;
}

// Loads through the FILE* path and closes the file before returning.
Loaded LoadText(const std::string& text) {
  std::FILE* file = FileWith(text);
  Loaded loaded;
  loaded.result = loaded.image.Load(file);
  std::fclose(file);
  return loaded;
}

TEST(FirmwareImage, ReadsTokensByTheFileRules) {
  struct Case {
    const char* what;
    std::string text;
    Bytes bytes;
  };
  // Each token is read with a width of two characters, and a sign or a 0x prefix uses up part of
  // that width. For example, "-FF" reads "-F" as -15, stored as 0xF1, and then "F" as 0x0F. The
  // first character that cannot start a token ends the image without an error.
  const Case cases[] = {
      {"separators and line ends",
       "0A 1B\r\n2C\t3d\n4e\v5f\f60  \n\n71",
       {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x71}},
      {"letter case", "ab AB aB Ab", {0xAB, 0xAB, 0xAB, 0xAB}},
      {"a run of digits is cut into pairs", "0A1B2C", {0x0A, 0x1B, 0x2C}},
      {"an odd run ends in a one-digit byte", "ABC DE", {0xAB, 0x0C, 0xDE}},
      {"single digits", "1 2 3", {0x01, 0x02, 0x03}},
      {"0x is a token of its own", "0x12", {0x00, 0x12}},
      {"0X too", "0X12", {0x00, 0x12}},
      {"0x at the end", "0x", {0x00}},
      {"a 0 then x after a full pair", "00x1", {0x00}},
      {"minus", "-1", {0xFF}},
      {"plus", "+5", {0x05}},
      {"minus zero", "-0", {0x00}},
      {"a sign uses a character of the width", "-FF", {0xF1, 0x0F}},
      {"after a sign, 0x is no prefix", "-0x5", {0x00}},
      {"a sign without a digit ends the image", "12 - 5", {0x12}},
      {"a lone sign at the end", "12 +", {0x12}},
      {"two signs", "+-1", {}},
      {"0x1A is no end-of-file mark but ends like any other character",
       "12\x1A"
       "34",
       {0x12}},
      {"text after the first unusable character is ignored", "12 34 ; 56 78", {0x12, 0x34}},
      {"a character that is no digit", "g1", {}},
      {"bytes from 0x80 are no white space",
       "\xA0"
       "12",
       {}},
      {"nor inside the image",
       "12\x85"
       "34",
       {0x12}},
      {"a NUL ends it",
       std::string("12\0"
                   "34",
                   5),
       {0x12}},
      {"empty", "", {}},
      {"white space only", " \t\r\n\v\f ", {}},
      {"a digit run of three", "100", {0x10, 0x00}},
  };
  // Each case must load successfully; bad text only shortens the image.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Loaded loaded = LoadText(c.text);
    EXPECT_EQ(loaded.result, FirmwareImage::LoadResult::kLoaded);
    EXPECT_EQ(loaded.bytes(), c.bytes);
    // The same from a file's bytes read whole (what vobisk-flash does, to read a file once).
    FirmwareImage from_memory;
    EXPECT_EQ(from_memory.Load(std::string_view(c.text)), FirmwareImage::LoadResult::kLoaded);
    EXPECT_EQ(from_memory.bytes(), c.bytes);
  }
}

// Builds count tokens "5A" of three characters each, hence the reserve, with a newline after every
// 32nd.
std::string Tokens(std::size_t count) {
  std::string text;
  text.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) text += (i % 32 == 31) ? "5A\n" : "5A ";
  return text;
}

// Exactly kCapacity tokens load whole. One more gives kTooLarge and leaves the image empty rather
// than truncated.
TEST(FirmwareImage, FullCapacityLoadsAndOneTokenMoreIsRefused) {
  const Loaded full = LoadText(Tokens(FirmwareImage::kCapacity));
  EXPECT_EQ(full.result, FirmwareImage::LoadResult::kLoaded);
  EXPECT_EQ(full.bytes().size(), FirmwareImage::kCapacity);

  const Loaded over = LoadText(Tokens(FirmwareImage::kCapacity + 1));
  EXPECT_EQ(over.result, FirmwareImage::LoadResult::kTooLarge);
  EXPECT_TRUE(over.bytes().empty());
}

TEST(FirmwareImage, PacketLayout) {
  struct Case {
    const char* what;
    std::string text;
    PacketLayout layout;
  };
  // A layout is the packet count, the largest packet size including its two length bytes, and the
  // offset of a packet that runs past the end. For example, "00 01 AA 00 00 00 01 BB" has packets
  // of 3, 2 and 3 bytes, which gives {3, 3}.
  const Case cases[] = {
      {"no packet", "", {0, 0, std::nullopt}},
      {"N=0: the length bytes only", "00 00", {1, 2, std::nullopt}},
      {"two packets", "00 02 AA BB 00 01 CC", {2, 4, std::nullopt}},
      {"N=0 between others", "00 01 AA 00 00 00 01 BB", {3, 3, std::nullopt}},
      {"declared length runs past the end", "00 03 AA BB", {0, 0, 0}},
      {"last packet runs past the end", "00 01 AA 00 05 BB", {1, 3, 3}},
      {"a lone length byte", "00 01 AA 00", {1, 3, 3}},
      {"a single byte", "07", {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LoadText(c.text).image.Layout(), c.layout);
  }
}

TEST(FirmwareImage, LargestPacket) {
  // N = 65535: 65537 bytes with its length, and the walk ends exactly at the end.
  std::string text = "FF FF";
  for (int i = 0; i < 65535; ++i) text += " 11";
  const Loaded loaded = LoadText(text);
  ASSERT_EQ(loaded.bytes().size(), 65537u);
  EXPECT_EQ(loaded.image.PacketSizeAt(0), 65537u);
  EXPECT_EQ(loaded.image.Layout(), (PacketLayout{1, 65537, std::nullopt}));
}

TEST(FirmwareImage, OnlyAWholeImageWithPacketsPasses) {
  struct Case {
    const char* what;
    std::string text;
    ImageVerdict verdict;
  };
  // "firmware" loads as the single byte 0x0F, since "f" is a digit and "i" stops the parse. A lone
  // byte then runs past the end. Text starting with ';' or 0x7F yields no token at all.
  const Case cases[] = {
      {"packets to the end, a trailer after them", "00 01 AA 00 00\r\n; built 2026-12-01", ImageVerdict::kGood},
      {"empty", "", ImageVerdict::kNoPacket},
      {"white space", " \r\n\t ", ImageVerdict::kNoPacket},
      {"text without a token", "; image for v2", ImageVerdict::kNoPacket},
      {"text that happens to begin like a token", "firmware", ImageVerdict::kPacketPastEnd},
      {"a binary file",
       std::string("\x7F"
                   "ELF\x02\x01",
                   6),
       ImageVerdict::kNoPacket},
      {"runs past the end", "00 05 AA", ImageVerdict::kPacketPastEnd},
      {"too large", Tokens(FirmwareImage::kCapacity + 1), ImageVerdict::kTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::FILE* file = FileWith(c.text);
    FirmwareImage image;
    // LoadAndCheck loads and judges in one call, so each verdict comes from the same path the
    // upload uses.
    EXPECT_EQ(LoadAndCheck(file, image).verdict, c.verdict);
    std::fclose(file);
  }
}

}  // namespace
}  // namespace vobisk
