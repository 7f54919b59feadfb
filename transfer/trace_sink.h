#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "serial/port_failure.h"
#include "serial/port_name.h"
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

// The upload's account of a run, told as it happens: the window writes its trace lines and shows
// its progress bar, status line and boxes from it; the command line reports progress. Each
// event comes at its moment among the run's own steps: the port not opened before the file is
// closed, the image not found before whatever port is open is closed. Every event does nothing
// by default. Names are handed over as they are (bytes, not necessarily UTF-8); a sink that
// prints them takes care of control characters.
class TraceSink {
 public:
  // Exit A: the image file did not open. The port is not opened (an open one is closed after).
  virtual void ImageNotFound(std::string_view /*image_path*/) {}
  // Exit B: the port did not open (the file is closed after).
  virtual void PortNotOpened(const PortName&, PortFailure) {}
  virtual void PortOpened(const PortName&) {}
  // The image was refused before a byte went out (the port and the file are closed after, and
  // the run ends).
  virtual void ImageRefused(std::string_view /*image_path*/, const ImageCheck&) {}
  // A packet is about to be written (its first send or a resend).
  virtual void PacketSending(const PacketProgress&) {}
  // The device answered the packet with the acknowledgement.
  virtual void PacketAccepted(const PacketProgress&) {}
  // The device answered the packet with something else; it is sent again unless this was the
  // last send.
  virtual void PacketRejected(const PacketProgress&, std::uint8_t /*answer*/) {}
  // The transfer is over (every packet accepted, or no answer, four rejections, the device gone,
  // an interrupt); the port and the file are still open.
  virtual void TransferEnded(const UploadResult&) {}
  // The run is over, whichever way, with the port and the file closed.
  virtual void RunEnded(const UploadResult&) {}

 protected:
  ~TraceSink() = default;
};

}  // namespace vobisk
