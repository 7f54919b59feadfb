#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "serial/com_port.h"
#include "serial/port_name.h"
#include "transfer/firmware_image.h"
#include "transfer/trace_sink.h"
#include "transfer/upload_result.h"

namespace vobisk {

enum class FlashStage { kEnteringBootloader, kWaiting, kUploading };

// What a front end without a window hears of one device's update: the upload's events and the
// stages. Every event does nothing by default.
class FlashObserver : public TraceSink {
 public:
  virtual void StageChanged(FlashStage) {}

 protected:
  ~FlashObserver() = default;
};

// Sleeps for the given time, or less when a stop request comes; true when one came.
using Sleep = std::function<bool(std::chrono::milliseconds)>;

struct FlashRequest {
  PortName port;                   // COM3, ttyUSB0, a path, a port on another machine, ...
  bool manual_bootloader = false;  // the bootloader was started by hand: upload at once
};

// One device's update as the front ends without a window run it: the bootloader entry (unless
// started by hand), the bootloader's start delay, then the upload of an image that was loaded and
// checked before. The port object is closed when this returns.
//
// A device that was reached by the entry and then disappears (a write of the entry fails because
// it went away, or its port is gone when the upload opens it) counts as gone, not as a port that
// does not open.
UploadResult FlashDevice(TComPort& port, const FirmwareImage& image, const FlashRequest& request, const Sleep& sleep,
                         FlashObserver& observer);

}  // namespace vobisk
