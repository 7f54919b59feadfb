#include "station/device_record.h"

#include <cstdio>

namespace vobisk {

RecordedOutcome OutcomeOf(const PortReport& report) {
  return {std::string(OutcomeName(report.result.outcome)), report.exit_code, report.seconds, report.result.resends,
          report.result.bytes_acknowledged};
}

void AddOutcome(Json& into, const RecordedOutcome& outcome, const std::string* message) {
  into["result"] = outcome.result;
  if (message) into["message"] = *message;
  into["exit_code"] = outcome.exit_code;
  into["seconds"] = outcome.seconds;
  into["resends"] = outcome.resends;
  into["bytes_acknowledged"] = outcome.bytes_acknowledged;
}

DeviceRecord MakeRecord(const PortReport& report, const std::optional<UsbDetails>& usb, const RecordedImage& image,
                        const std::string& host, std::chrono::system_clock::time_point ended) {
  return {UtcTimestamp(ended), host, report.port.name, report.port.device, usb, image, OutcomeOf(report)};
}

Json RecordJson(const DeviceRecord& record) {
  Json usb = nullptr;
  if (record.usb)
    usb = {{"vendor_id", record.usb->vendor_id},
           {"product_id", record.usb->product_id},
           {"serial", record.usb->serial},
           {"path", record.usb->path.empty() ? Json(nullptr) : Json(record.usb->path)}};
  Json json = {
      {"time", record.time},
      {"host", record.host},
      {"port", record.port},
      {"device", record.device},
      {"usb", usb},
      {"image", {{"name", record.image.name}, {"bytes", record.image.bytes}, {"sha256", record.image.sha256}}}};
  AddOutcome(json, record.outcome);
  return json;
}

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

}  // namespace vobisk
