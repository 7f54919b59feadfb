// The image reader against a model of the file's token rules written again from their
// description, sharing nothing with the reader; and the packet walk's invariants.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "transfer/firmware_image.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Tokens of at most two characters after any white space (0x09-0x0D, 0x20): an optional sign,
// then hex digits; "0x" or "0X" without a sign is a token of its own worth 0; the value is
// negated after '-' and taken modulo 256; a token without a digit ends the image.
std::vector<std::uint8_t> ModelTokens(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  std::size_t at = 0;
  for (;;) {
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    if (at == text.size()) return bytes;
    int room = 2;
    bool negative = false;
    const bool sign = text[at] == '+' || text[at] == '-';
    if (sign) {
      negative = text[at] == '-';
      ++at;
      --room;
    } else if (text[at] == '0' && at + 1 < text.size() && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
      bytes.push_back(0);
      at += 2;
      continue;
    }
    int value = 0, digits = 0;
    while (room > 0 && at < text.size() && HexValue(text[at]) >= 0) {
      value = value * 16 + HexValue(text[at++]);
      ++digits;
      --room;
    }
    if (digits == 0) return bytes;
    bytes.push_back(static_cast<std::uint8_t>(negative ? -value : value));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::rewind(file);
  vobisk::FirmwareImage image;
  const vobisk::FirmwareImage::LoadResult result = image.Load(file);
  std::fclose(file);

  const std::vector<std::uint8_t> model = ModelTokens(text);
  if (model.size() > vobisk::FirmwareImage::kCapacity) {
    if (result != vobisk::FirmwareImage::LoadResult::kTooLarge || image.size() != 0) std::abort();
    return 0;
  }
  if (result != vobisk::FirmwareImage::LoadResult::kLoaded || image.bytes() != model) std::abort();

  // The packet walk: whole packets from the start; where it stops, a packet runs past the end.
  const vobisk::PacketLayout layout = image.Layout();
  std::size_t offset = 0, packets = 0, largest = 0;
  while (offset + 2 <= image.size() && image.PacketSizeAt(offset) <= image.size() - offset) {
    largest = std::max(largest, image.PacketSizeAt(offset));
    offset += image.PacketSizeAt(offset);
    ++packets;
  }
  if (layout.packets != packets || layout.largest != largest) std::abort();
  if ((offset == image.size()) != !layout.broken_at) std::abort();
  if (layout.broken_at && *layout.broken_at != offset) std::abort();
  return 0;
}
