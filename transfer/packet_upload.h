#pragma once

#include <cstdint>

#include "serial/clock.h"
#include "serial/com_port.h"
#include "transfer/firmware_image.h"
#include "transfer/trace_sink.h"
#include "transfer/upload_result.h"

namespace vobisk {

// What an upload run works with and reports to. The port is closed when a run begins and is
// closed again on every way out; the clock bounds the drain (the port's own waits should be on
// the same clock).
struct UploadContext {
  TraceSink& trace;
  TComPort& port;
  const Clock& clock = SteadyClock();
};

// Uploads the firmware file at image_path (used as given; a relative name is taken against the
// current directory) to the bootloader on device_path: opens the file, opens the port, loads and
// checks the image, then sends it packet by packet. Before each send the line is drained, then
// the packet goes out whole and the device answers with one byte, 0x11 for accepted; a rejected
// packet is sent again, four sends in all. A device that takes no byte of a packet or sends no
// answer for 8 s, or a line that does not go quiet for 8 s, ends the run. Tells the trace sink
// each step as it happens (see TraceSink for which comes before which closing), and returns
// what happened.
UploadResult UploadFirmware(const UploadContext& run, const char* image_path, const PortName& port, std::uint32_t baud);
// The same for a device path as the window forms it ("\\.\COM3").
UploadResult UploadFirmware(const UploadContext& run, const char* image_path, const char* device_path,
                            std::uint32_t baud);

// The same for an image that is loaded and checked already (its ImageCheck was good): opens the
// port and sends it.
UploadResult UploadImage(const UploadContext& run, const FirmwareImage& image, const PortName& port,
                         std::uint32_t baud);

}  // namespace vobisk
