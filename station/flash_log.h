#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ports/port_details.h"
#include "station/device_record.h"
#include "station/record_sink.h"
#include "station/run_events.h"

namespace vobisk {

// --log: a record (see RecordJson) for every device a run touched, whatever became of it, kept
// where the log's name says (see RecordTarget: a JSON Lines file, an SQLite database, a
// PostgreSQL server through a spool). A record is durable before the device's result is shown as
// final.
class FlashLog {
 public:
  // Opens the log `target` names (`spool` for a server: the spool's path, empty for the default
  // one); none, with why, when it cannot be (the run must not start then). `warning` says what
  // the run should know but need not stop for (a server that is away).
  static std::unique_ptr<FlashLog> Open(const std::string& target, const std::string& spool, RecordedImage image,
                                        std::string station, const Interrupt& stop, std::string& problem,
                                        std::string& warning);
  // A log over a sink already open; `station` names the station in the records.
  FlashLog(std::unique_ptr<RecordSink> sink, RecordedImage image, std::string station);

  // Keeps the record of one concluded device's run; false when it could not be made durable.
  bool Record(const PortReport& report, const std::optional<UsbDetails>& usb);
  // A record could not be kept, and why the first one could not.
  bool Failed() const { return failed_; }
  std::string Problem() const;
  // Records still on their way to the server (none for a log that takes them at once).
  std::optional<std::size_t> Pending() const { return sink_->Pending(); }
  // The run is over: what waits for the server gets up to `limit` to go.
  void Settle(std::chrono::milliseconds limit) { sink_->Settle(limit); }

 private:
  std::unique_ptr<RecordSink> sink_;
  const RecordedImage image_;
  const std::string host_;
  mutable std::mutex mutex_;
  std::atomic<bool> failed_{false};
  std::string problem_;
};

// The sink a target names, opened for a run's records (per platform: Windows keeps JSON Lines
// only). None, with why, when it cannot be.
std::unique_ptr<RecordSink> OpenRecordSink(const std::string& target, const std::string& spool, const Interrupt& stop,
                                           std::string& problem, std::string& warning);

}  // namespace vobisk
