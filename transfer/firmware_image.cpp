#include "transfer/firmware_image.h"

#include <algorithm>

#include "protocol/device_protocol.h"
#include "transfer/hex_token_reader.h"

namespace vobisk {

FirmwareImage::LoadResult FirmwareImage::LoadFrom(TokenSource& source) {
  bytes_.clear();
  bytes_.reserve(kCapacity);
  HexTokenReader reader(source);
  while (const auto byte = reader.Next()) {
    if (bytes_.size() == kCapacity) {
      bytes_.clear();
      return LoadResult::kTooLarge;
    }
    bytes_.push_back(*byte);
  }
  return LoadResult::kLoaded;
}

FirmwareImage::LoadResult FirmwareImage::Load(std::FILE* file) {
  FileTokenSource source(file);
  const LoadResult result = LoadFrom(source);
  // End of file and a failed read look alike to the reader; a failed read must not pass for a
  // shorter image.
  if (result == LoadResult::kLoaded && std::ferror(file)) {
    bytes_.clear();
    return LoadResult::kReadError;
  }
  return result;
}

FirmwareImage::LoadResult FirmwareImage::Load(std::string_view text) {
  TextTokenSource source(text);
  return LoadFrom(source);
}

std::size_t FirmwareImage::PacketSizeAt(std::size_t offset) const {
  return (std::size_t{bytes_[offset]} << 8 | bytes_[offset + 1]) + protocol::kPacketHeaderBytes;
}

PacketLayout FirmwareImage::Layout() const {
  PacketLayout layout;
  std::size_t offset = 0;
  while (offset < bytes_.size()) {
    const std::size_t left = bytes_.size() - offset;
    if (left < protocol::kPacketHeaderBytes || PacketSizeAt(offset) > left) {
      layout.broken_at = offset;
      break;
    }
    const std::size_t packet = PacketSizeAt(offset);
    ++layout.packets;
    layout.largest = std::max(layout.largest, packet);
    offset += packet;
  }
  return layout;
}

namespace {

ImageCheck Checked(FirmwareImage::LoadResult loaded, const FirmwareImage& image) {
  ImageCheck check;
  switch (loaded) {
    case FirmwareImage::LoadResult::kTooLarge: check.verdict = ImageVerdict::kTooLarge; return check;
    case FirmwareImage::LoadResult::kReadError: check.verdict = ImageVerdict::kReadError; return check;
    case FirmwareImage::LoadResult::kLoaded: break;
  }
  check.bytes = image.size();
  check.layout = image.Layout();
  // A file without a single packet (empty, white space, a binary file) is no firmware: sending
  // nothing and calling it a success would leave the device's old program in place unnoticed.
  if (check.layout.broken_at)
    check.verdict = ImageVerdict::kPacketPastEnd;
  else if (check.layout.packets == 0)
    check.verdict = ImageVerdict::kNoPacket;
  return check;
}

}  // namespace

ImageCheck LoadAndCheck(std::FILE* file, FirmwareImage& image) { return Checked(image.Load(file), image); }

ImageCheck LoadAndCheck(std::string_view text, FirmwareImage& image) { return Checked(image.Load(text), image); }

}  // namespace vobisk
