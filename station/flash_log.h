#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ports/port_details.h"
#include "station/append_file.h"
#include "station/device_record.h"
#include "station/run_events.h"

namespace vobisk {

// --log FILE: one JSON object per line (see RecordJson) for every device a run touched, whatever
// became of it. A record is on the disk before the device's result is shown as final.
class FlashLog {
 public:
  // Opens FILE for appending (see AppendFile); none, with why, when it cannot be (the run must not
  // start then).
  static std::unique_ptr<FlashLog> Open(const std::string& path, RecordedImage image, const Interrupt& stop,
                                        std::string& problem);

  // Appends the record of one device's run; false when it could not be made durable.
  bool Record(const PortReport& report, const std::optional<UsbDetails>& usb,
              std::chrono::system_clock::time_point ended = std::chrono::system_clock::now());
  // A record could not be written, and why the first one could not.
  bool Failed() const { return failed_; }
  std::string Problem() const;

 private:
  FlashLog(std::unique_ptr<AppendFile> file, RecordedImage image);

  std::unique_ptr<AppendFile> file_;
  const RecordedImage image_;
  const std::string host_;
  mutable std::mutex mutex_;
  std::atomic<bool> failed_{false};
  std::string problem_;
};

}  // namespace vobisk
