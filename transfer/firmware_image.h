#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

namespace vobisk {

class TokenSource;

// The packet layout of an image: packets of a 2-byte big-endian payload length N followed by N
// payload bytes, one after another from offset 0.
struct PacketLayout {
  std::size_t packets = 0;  // whole packets from the start, up to a broken one
  std::size_t largest = 0;  // bytes of the largest of them, length bytes included
  // Offset of the first packet that runs past the end of the image (a declared length longer
  // than what is left, or a lone length byte); none when the packets end exactly at the end.
  std::optional<std::size_t> broken_at;

  bool operator==(const PacketLayout&) const = default;
};

// A firmware image: the bytes of a firmware file's tokens, in file order.
class FirmwareImage {
 public:
  static constexpr std::size_t kCapacity = 262144;

  enum class LoadResult {
    kLoaded,     // every token up to the first unusable character (or the end) is in
    kTooLarge,   // more than kCapacity tokens: refused whole rather than cut
    kReadError,  // the file could not be read to its end
  };

  // Reads tokens until one cannot be read. Whatever follows the first unusable character is
  // ignored, as the file format has always done. From an open file, or from a file's bytes read
  // whole before.
  LoadResult Load(std::FILE* file);
  LoadResult Load(std::string_view text);

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

  // Size of the packet at `offset`, length bytes included; offset must leave room for them.
  std::size_t PacketSizeAt(std::size_t offset) const;

  PacketLayout Layout() const;

 private:
  LoadResult LoadFrom(TokenSource& source);

  std::vector<std::uint8_t> bytes_;
};

// Whether an image may go to a device: it loaded whole, holds at least one packet, and its
// packets end exactly at its end. Anything else is refused before a byte goes on a line.
enum class ImageVerdict { kGood, kTooLarge, kReadError, kNoPacket, kPacketPastEnd };

struct ImageCheck {
  ImageVerdict verdict = ImageVerdict::kGood;
  std::size_t bytes = 0;
  PacketLayout layout;

  bool Good() const { return verdict == ImageVerdict::kGood; }
};

// Loads the image from an open file, or from a file's bytes, and checks it.
ImageCheck LoadAndCheck(std::FILE* file, FirmwareImage& image);
ImageCheck LoadAndCheck(std::string_view text, FirmwareImage& image);

}  // namespace vobisk
