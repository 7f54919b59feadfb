#include "station/flash_log.h"

#include <cstdio>

#include "station/json_line.h"

namespace vobisk {

std::string UtcTimestamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto in_ms = floor<milliseconds>(when);
  const auto day = floor<days>(in_ms);
  const year_month_day date{day};
  const hh_mm_ss time{in_ms - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return text;
}

std::unique_ptr<FlashLog> FlashLog::Open(const std::string& path, LoggedImage image, const Interrupt& stop,
                                         std::string& problem) {
  std::unique_ptr<AppendFile> file = OpenAppendFile(path, stop, problem);
  if (!file) return nullptr;
  return std::unique_ptr<FlashLog>(new FlashLog(std::move(file), std::move(image)));
}

FlashLog::FlashLog(std::unique_ptr<AppendFile> file, LoggedImage image)
    : file_(std::move(file)), image_(std::move(image)), host_(HostName()) {}

bool FlashLog::Record(const PortReport& report, const std::optional<UsbDetails>& usb,
                      std::chrono::system_clock::time_point ended) {
  Json usb_json = nullptr;
  if (usb)
    usb_json = {{"vendor_id", usb->vendor_id},
                {"product_id", usb->product_id},
                {"serial", usb->serial},
                {"path", usb->path.empty() ? Json(nullptr) : Json(usb->path)}};
  const Json record = {{"time", UtcTimestamp(ended)},
                       {"host", host_},
                       {"port", report.port.name},
                       {"device", report.port.device},
                       {"usb", usb_json},
                       {"image", {{"name", image_.name}, {"bytes", image_.bytes}, {"sha256", image_.sha256}}},
                       {"result", OutcomeName(report.result.outcome)},
                       {"exit_code", report.exit_code},
                       {"seconds", report.seconds},
                       {"resends", report.result.resends},
                       {"bytes_acknowledged", report.result.bytes_acknowledged}};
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
