#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ports/port_details.h"
#include "station/append_file.h"
#include "station/run_events.h"

namespace vobisk {

// The image a run sends, as records name it.
struct LoggedImage {
  std::string name;
  std::size_t bytes = 0;
  std::string sha256;
};

// --log FILE: one JSON object per line for every device a run touched, whatever became of it:
// time (UTC, ISO 8601 with milliseconds), host, port, device, usb (vendor_id, product_id, serial,
// path, or null), image (name, bytes, sha256), result, exit_code, seconds, resends,
// bytes_acknowledged. A record is on the disk before the device's result is shown as final.
class FlashLog {
 public:
  // Opens FILE for appending (see AppendFile); none, with why, when it cannot be (the run must not
  // start then).
  static std::unique_ptr<FlashLog> Open(const std::string& path, LoggedImage image, const Interrupt& stop,
                                        std::string& problem);

  // Appends the record of one device's run; false when it could not be made durable.
  bool Record(const PortReport& report, const std::optional<UsbDetails>& usb,
              std::chrono::system_clock::time_point ended = std::chrono::system_clock::now());
  // A record could not be written, and why the first one could not.
  bool Failed() const { return failed_; }
  std::string Problem() const;

 private:
  FlashLog(std::unique_ptr<AppendFile> file, LoggedImage image);

  std::unique_ptr<AppendFile> file_;
  const LoggedImage image_;
  const std::string host_;
  mutable std::mutex mutex_;
  std::atomic<bool> failed_{false};
  std::string problem_;
};

// "2026-12-12T19:40:50.665Z"
std::string UtcTimestamp(std::chrono::system_clock::time_point when);

}  // namespace vobisk
