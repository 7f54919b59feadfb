#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "serial/port_failure.h"
#include "transfer/firmware_image.h"
#include "transfer/upload_result.h"

namespace vobisk {

// Where a packet stands while it is sent.
struct PacketProgress {
  std::size_t offset = 0;        // of the packet in the image
  std::size_t size = 0;          // bytes, length bytes included
  int send = 1;                  // 1 for the first send, up to 4
  std::size_t acknowledged = 0;  // bytes of all packets accepted before it
  std::size_t image_bytes = 0;
};

// The upload's account of a run, told as it happens, next to what the window shows. The window
// program's sink writes its trace lines to standard output; other front ends format their own.
// Names are handed over as they are (bytes, not necessarily UTF-8); a sink that prints them
// takes care of control characters.
class TraceSink {
 public:
  // Exit A: the image file did not open. The port is not opened.
  virtual void ImageNotFound(std::string_view image_path) = 0;
  // Exit B: the port did not open.
  virtual void PortNotOpened(std::string_view device_path, PortFailure why) = 0;
  virtual void PortOpened(std::string_view device_path) = 0;
  // The image was refused before a byte went out.
  virtual void ImageRefused(std::string_view image_path, const ImageCheck& check) = 0;
  // A packet is about to be written (its first send or a resend).
  virtual void PacketSending(const PacketProgress& packet) = 0;
  // The device answered the packet: 0x11 accepted it, anything else rejected it.
  virtual void PacketAnswered(const PacketProgress& packet, std::uint8_t answer) = 0;
  // The transfer is over (every packet accepted, or no answer, four rejections, the device gone,
  // an interrupt); the port and the file are still open.
  virtual void TransferEnded(const UploadResult& result) = 0;
  // The run is over, whichever way, with the port and the file closed.
  virtual void RunEnded(const UploadResult& result) = 0;

 protected:
  ~TraceSink() = default;
};

}  // namespace vobisk
