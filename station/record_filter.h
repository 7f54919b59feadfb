#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "station/device_record.h"

namespace vobisk {

// Which records a question is about (--records): each given part must hold.
struct RecordFilter {
  std::optional<std::string> since;   // UTC, as records give it: time >= since
  std::optional<std::string> until;   // time < until
  std::optional<std::string> port;    // the port's name or its device
  std::optional<std::string> serial;  // the USB adapter's serial
  std::optional<std::string> result;  // "updated", "no_answer", ...
  std::optional<std::string> image;   // the image's SHA-256, or its first 6 hex digits or more

  bool Matches(const DeviceRecord& record) const;
};

// A time as --since and --until take it, in UTC as records give it ("2026-12-12T19:40:50.000Z"):
//   2026-12-12, 2026-12-12T08:00, 2026-12-12 08:00:30   the machine's local time
//   ...Z, ...+02:00                                      that time in UTC, or at that offset
//   today, yesterday                                     local midnight
//   90m, 24h, 7d                                         that long before `now`
// None, with why, for anything else.
std::optional<std::string> ParseRecordTime(const std::string& text, std::chrono::system_clock::time_point now,
                                           std::string& problem);

// Whether `text` may be --image: 6 to 64 hex digits (lower case is how records keep them).
bool IsImageDigestPrefix(const std::string& text);

// The SQL condition of a filter over the records' columns (time, port, device, usb_serial,
// result, image_sha256), "1=1" for none, with its parameters in order: the n-th (from 1) is
// written `prefix` n ("?1" for SQLite, "$1" for PostgreSQL), a time's followed by `time_cast`
// ("::timestamptz" for PostgreSQL).
struct SqlCondition {
  std::string sql;
  std::vector<std::string> parameters;
};
SqlCondition FilterSql(const RecordFilter& filter, const std::string& prefix, const std::string& time_cast);

}  // namespace vobisk
