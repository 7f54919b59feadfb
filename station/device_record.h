#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "ports/port_details.h"
#include "station/json_line.h"
#include "station/run_events.h"

namespace vobisk {

// The image a run sends, as records name it.
struct RecordedImage {
  std::string name;
  std::size_t bytes = 0;
  std::string sha256;
};

// How a device's run ended, as records and events give it.
struct RecordedOutcome {
  std::string result;  // OutcomeName: "updated", "no_answer", ...
  int exit_code = 0;
  double seconds = 0;
  int resends = 0;
  std::size_t bytes_acknowledged = 0;
};
RecordedOutcome OutcomeOf(const PortReport& report);

// The outcome's keys in their order: result, then `message` when there is one, then exit_code,
// seconds, resends, bytes_acknowledged.
void AddOutcome(Json& into, const RecordedOutcome& outcome, const std::string* message = nullptr);

// One device's run as the station records it (--log, and whatever else keeps records): made once
// when the run ends, whatever became of it.
struct DeviceRecord {
  std::string attempt_id;  // a UUID: the record's own, in every store
  std::string time;        // UTC, ISO 8601 with milliseconds: "2026-12-12T19:40:50.665Z"
  std::string host;        // the station
  std::string port;
  std::string device;
  std::optional<UsbDetails> usb;
  RecordedImage image;
  RecordedOutcome outcome;
};

// The record of a concluded report (its attempt id and end time given).
DeviceRecord MakeRecord(const PortReport& report, const std::optional<UsbDetails>& usb, const RecordedImage& image,
                        const std::string& host);

// The record as one JSON object: time, host, port, device, usb (vendor_id, product_id, serial,
// path, or null), image (name, bytes, sha256), result, exit_code, seconds, resends,
// bytes_acknowledged, attempt_id.
Json RecordJson(const DeviceRecord& record);

// A record back from its JSON object, as read from a file or a spool: none, with why, when a key
// is missing or of the wrong kind, or a text is longer than a record ever holds.
std::optional<DeviceRecord> RecordFromJson(const Json& json, std::string& problem);

// The longest text a record's field may hold when read back (a port's path, a USB string).
inline constexpr std::size_t kLongestRecordText = 4096;

// "2026-12-12T19:40:50.665Z"
std::string UtcTimestamp(std::chrono::system_clock::time_point when);

}  // namespace vobisk
