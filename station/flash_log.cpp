#include "station/flash_log.h"

#include "station/device_record.h"
#include "station/json_line.h"

namespace vobisk {

std::unique_ptr<FlashLog> FlashLog::Open(const std::string& path, RecordedImage image, const Interrupt& stop,
                                         std::string& problem) {
  std::unique_ptr<AppendFile> file = OpenAppendFile(path, stop, problem);
  if (!file) return nullptr;
  return std::unique_ptr<FlashLog>(new FlashLog(std::move(file), std::move(image)));
}

FlashLog::FlashLog(std::unique_ptr<AppendFile> file, RecordedImage image)
    : file_(std::move(file)), image_(std::move(image)), host_(HostName()) {}

bool FlashLog::Record(const PortReport& report, const std::optional<UsbDetails>& usb,
                      std::chrono::system_clock::time_point ended) {
  const Json record = RecordJson(MakeRecord(report, usb, image_, host_, ended));
  const std::lock_guard lock(mutex_);
  std::string problem;
  if (file_->Append(JsonLine(record), problem)) return true;
  if (!failed_) problem_ = problem;
  failed_ = true;
  return false;
}

std::string FlashLog::Problem() const {
  const std::lock_guard lock(mutex_);
  return problem_;
}

}  // namespace vobisk
