/*
 * Turns a concluded port report into a DeviceRecord, writes it as one ordered JSON object, and
 * reads such an object back with each field checked. MakeRecord fills the record through OutcomeOf
 * and stamps it with UtcTimestamp of the report's end. RecordJson lays out the keys, with
 * AddOutcome adding the outcome keys and attempt_id placed last. RecordFromJson reverses this
 * through a FieldReader that keeps the reason of the first bad field.
 */
#include "station/device_record.h"

#include <cstdio>

namespace vobisk {

RecordedOutcome OutcomeOf(const PortReport& report) {
  return {std::string(OutcomeName(report.result.outcome)), report.exit_code, report.seconds, report.result.resends,
          report.result.bytes_acknowledged};
}

// RecordJson calls this without a message, so records carry no message key; the keys land after
// whatever the object already holds.
void AddOutcome(Json& into, const RecordedOutcome& outcome, const std::string* message) {
  into["result"] = outcome.result;
  if (message) into["message"] = *message;
  into["exit_code"] = outcome.exit_code;
  into["seconds"] = outcome.seconds;
  into["resends"] = outcome.resends;
  into["bytes_acknowledged"] = outcome.bytes_acknowledged;
}

DeviceRecord MakeRecord(const PortReport& report, const std::optional<UsbDetails>& usb, const RecordedImage& image,
                        const std::string& host) {
  return {report.attempt_id, UtcTimestamp(report.ended), host, report.port.name, report.port.device, usb, image,
          OutcomeOf(report)};
}

Json RecordJson(const DeviceRecord& record) {
  Json usb = nullptr;
  // An empty USB path is written as null, which RecordFromJson reads back as an empty path, so the
  // round trip keeps it empty; a record without USB details gets usb null.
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
  // Set after AddOutcome so that attempt_id is the object's last key.
  json["attempt_id"] = record.attempt_id;
  return json;
}

namespace {

// Reads a record's fields one by one; the first one missing or wrong is the problem.
class FieldReader {
 public:
  explicit FieldReader(std::string& problem) : problem_(problem) {}
  bool good() const { return good_; }

  std::string Text(const Json& from, const char* key, bool nullable = false) {
    const Json* value = Find(from, key);
    // A nullable key that is null yields empty text without failing, but a missing key fails even
    // when nullable. Once the reader has failed, Find returns null and this returns empty without
    // touching the recorded problem.
    if (value == nullptr || (nullable && value->is_null())) {
      if (value == nullptr && good_) Fail(std::string("no \"") + key + "\"");
      return {};
    }
    if (!value->is_string() || value->get_ref<const std::string&>().size() > kLongestRecordText) {
      Fail(std::string("\"") + key + "\" is no text of up to " + std::to_string(kLongestRecordText) + " bytes");
      return {};
    }
    return value->get<std::string>();
  }

  template <class Number>
  Number Count(const Json& from, const char* key) {
    const Json* value = Find(from, key);
    if (value == nullptr) {
      Fail(std::string("no \"") + key + "\"");
      return 0;
    }
    // Only integer JSON numbers pass, so 3.0 fails here, while Real accepts any number.
    if (!value->is_number_integer() && !value->is_number_unsigned()) {
      Fail(std::string("\"") + key + "\" is no whole number");
      return 0;
    }
    return value->get<Number>();
  }

  double Real(const Json& from, const char* key) {
    const Json* value = Find(from, key);
    if (value == nullptr || !value->is_number()) {
      Fail(std::string("\"") + key + "\" is no number");
      return 0;
    }
    return value->get<double>();
  }

 private:
  const Json* Find(const Json& from, const char* key) {
    // After the first failure every later read finds nothing, so callers can run all reads in a
    // row and check good() once.
    if (!good_) return nullptr;
    const auto it = from.find(key);
    return it == from.end() ? nullptr : &*it;
  }
  void Fail(std::string why) {
    if (good_) problem_ = std::move(why);
    good_ = false;
  }

  std::string& problem_;
  bool good_ = true;
};

}  // namespace

std::optional<DeviceRecord> RecordFromJson(const Json& json, std::string& problem) {
  if (!json.is_object()) {
    problem = "no JSON object";
    return std::nullopt;
  }
  FieldReader read(problem);
  DeviceRecord record;
  // A record without attempt_id gets an empty id, but an id that is present must be valid text.
  record.attempt_id = json.contains("attempt_id") ? read.Text(json, "attempt_id") : std::string();
  record.time = read.Text(json, "time");
  record.host = read.Text(json, "host");
  record.port = read.Text(json, "port");
  record.device = read.Text(json, "device");
  const auto usb = json.find("usb");
  if (usb != json.end() && usb->is_object()) {
    UsbDetails details;
    details.vendor_id = read.Text(*usb, "vendor_id");
    details.product_id = read.Text(*usb, "product_id");
    details.serial = read.Text(*usb, "serial");
    details.path = read.Text(*usb, "path", true);
    record.usb = details;
  } else if (usb == json.end() || !usb->is_null()) {
    if (read.good()) problem = "\"usb\" is neither an object nor null";
    return std::nullopt;
  }
  const auto image = json.find("image");
  if (image == json.end() || !image->is_object()) {
    if (read.good()) problem = "no \"image\" object";
    return std::nullopt;
  }
  record.image.name = read.Text(*image, "name");
  record.image.bytes = read.Count<std::size_t>(*image, "bytes");
  record.image.sha256 = read.Text(*image, "sha256");
  record.outcome.result = read.Text(json, "result");
  record.outcome.exit_code = read.Count<int>(json, "exit_code");
  record.outcome.seconds = read.Real(json, "seconds");
  record.outcome.resends = read.Count<int>(json, "resends");
  record.outcome.bytes_acknowledged = read.Count<std::size_t>(json, "bytes_acknowledged");
  // Every read above ran even after a failure, returning empty or zero; this check alone decides
  // whether the record is returned.
  if (!read.good()) return std::nullopt;
  return record;
}

std::string UtcTimestamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // floor keeps times before the epoch on the right day. For example, 1500 ms past midnight UTC
  // gives 0 hours, 0 minutes, 1 second and 500 subseconds, so the text ends "T00:00:01.500Z".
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
