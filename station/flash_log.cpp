/*
 * Writes one record per concluded device through a RecordSink and remembers the first failure, so
 * the run can report it at its end.
 */
#include "station/flash_log.h"

#include "station/append_file.h"
#include "station/device_record.h"

namespace vobisk {

std::unique_ptr<FlashLog> FlashLog::Open(const std::string& target, const std::string& spool, RecordedImage image,
                                         std::string station, const Interrupt& stop, std::string& problem,
                                         std::string& warning) {
  std::unique_ptr<RecordSink> sink = OpenRecordSink(target, spool, stop, problem, warning);
  if (!sink) return nullptr;
  return std::make_unique<FlashLog>(std::move(sink), std::move(image), std::move(station));
}

FlashLog::FlashLog(std::unique_ptr<RecordSink> sink, RecordedImage image, std::string station)
    : sink_(std::move(sink)), image_(std::move(image)), host_(std::move(station)) {}

bool FlashLog::Record(const PortReport& report, const std::optional<UsbDetails>& usb) {
  std::string problem;
  // Keep runs outside the lock; the mutex guards only the failure bookkeeping.
  if (sink_->Keep(MakeRecord(report, usb, image_, host_), problem)) return true;
  const std::lock_guard lock(mutex_);
  // Only the first failure's reason is kept. failed_ is atomic, so Failed() reads it without the
  // mutex.
  if (!failed_) problem_ = problem;
  failed_ = true;
  return false;
}

std::string FlashLog::Problem() const {
  const std::lock_guard lock(mutex_);
  return problem_;
}

}  // namespace vobisk
