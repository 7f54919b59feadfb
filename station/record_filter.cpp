/*
 * Turns --records options into a filter and applies it in two ways: Matches tests one record in
 * memory, and FilterSql writes the same conditions as SQL with numbered parameters for a database.
 * ParseRecordTime turns each accepted time form into the UTC text that records carry, so since and
 * until compare as text against record times on both paths. The helpers Number and Char read the
 * fixed-width date form and move a shared cursor only on success. FromUtc builds an instant from
 * the fields as UTC, and FromLocal builds one through the machine's time zone.
 */
#include "station/record_filter.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

namespace vobisk {

namespace {

// Reads exactly `digits` decimal digits at `at`.
bool Number(const std::string& text, std::size_t& at, std::size_t digits, int& value) {
  // Fails when fewer than `digits` characters remain or one of them is not a digit; `at` advances
  // only after all are read, though `value` may then hold a partial number.
  if (at + digits > text.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  at += digits;
  return true;
}

// Consumes `c` only when it is the next character, so a failed check leaves the cursor where it
// was.
bool Char(const std::string& text, std::size_t& at, char c) {
  if (at < text.size() && text[at] == c) {
    ++at;
    return true;
  }
  return false;
}

std::chrono::system_clock::time_point FromUtc(int year, int month, int day, int hour, int minute, int second) {
  using namespace std::chrono;
  // The only caller checks the date with ok() first, so the civil date is valid here.
  const sys_days date = year_month_day{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                       std::chrono::day(static_cast<unsigned>(day))};
  return date + hours(hour) + minutes(minute) + seconds(second);
}

std::optional<std::chrono::system_clock::time_point> FromLocal(int year, int month, int day, int hour, int minute,
                                                               int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // -1 lets mktime decide whether daylight saving applies at that local time, rather than assuming
  // it does or does not.
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  // -1 is mktime's failure value, so the time is refused.
  if (when == static_cast<std::time_t>(-1)) return std::nullopt;
  return std::chrono::system_clock::from_time_t(when);
}

std::optional<std::tm> LocalDay(std::chrono::system_clock::time_point when) {
  // std::localtime shares its result: one caller at a time.
  static std::mutex mutex;
  // The copy made at the return happens under the lock, before another call can overwrite the
  // shared result.
  const std::lock_guard lock(mutex);
  const std::time_t time = std::chrono::system_clock::to_time_t(when);
  const std::tm* local = std::localtime(&time);
  if (local == nullptr) return std::nullopt;
  return *local;
}

}  // namespace

bool RecordFilter::Matches(const DeviceRecord& record) const {
  // Times are compared as text, as records and ParseRecordTime give them; since is inclusive and
  // until exclusive, so a record exactly at until is left out.
  if (since && record.time < *since) return false;
  if (until && !(record.time < *until)) return false;
  // A port filter passes a record whose port name or device equals it, the same OR that FilterSql
  // writes.
  if (port && record.port != *port && record.device != *port) return false;
  // A record with no USB details never passes a serial filter.
  if (serial && (!record.usb || record.usb->serial != *serial)) return false;
  if (result && record.outcome.result != *result) return false;
  // Compares only the first image->size() characters of the digest, so a 6-digit prefix passes
  // every digest that starts with it.
  if (image && record.image.sha256.compare(0, image->size(), *image) != 0) return false;
  return true;
}

std::optional<std::string> ParseRecordTime(const std::string& text, std::chrono::system_clock::time_point now,
                                           std::string& problem) {
  using namespace std::chrono;
  // Set before parsing so every nullopt return carries it; on success it is left as it is.
  problem = "a time is 2026-12-12, 2026-12-12T08:00[:00][Z|+02:00], today, yesterday, or 90m, 24h, 7d ago";
  if (text == "today" || text == "yesterday") {
    // Yesterday is the local day 24 hours before now, and that day's date is turned back into
    // local midnight: at 09:30 local on the 13th, yesterday gives 00:00 local on the 12th.
    const std::optional<std::tm> day = LocalDay(now - (text == "yesterday" ? hours(24) : hours(0)));
    if (!day) return std::nullopt;
    const auto midnight = FromLocal(day->tm_year + 1900, day->tm_mon + 1, day->tm_mday, 0, 0, 0);
    return midnight ? std::optional(UtcTimestamp(*midnight)) : std::nullopt;
  }
  // 90m, 24h, 7d: that long ago.
  if (text.size() >= 2 && text.size() <= 8 && (text.back() == 'm' || text.back() == 'h' || text.back() == 'd')) {
    std::size_t at = 0;
    long long amount = 0;
    // Reads the leading digits up to the last character; "90m" gives an amount of 90 and stops at
    // index 2.
    while (at + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
      amount = amount * 10 + (text[at++] - '0');
    // Refuses text with no digits, or with anything but digits before the unit, such as "mm" or
    // "1.5h".
    if (at + 1 != text.size() || at == 0) return std::nullopt;
    // A day counts as 24 hours, so "7d" is 7 × 1440 = 10080 minutes.
    const minutes unit = text.back() == 'm' ? minutes(1) : text.back() == 'h' ? hours(1) : hours(24);
    // At most 7 digits: the span in minutes fits; one reaching back before 1970 is before any record.
    const long long span = amount * unit.count();
    // A span longer than the time since 1970 is refused.
    if (span > duration_cast<minutes>(now.time_since_epoch()).count()) return std::nullopt;
    return UtcTimestamp(now - minutes(span));
  }
  std::size_t at = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The date is fixed-width, with a four-digit year and a two-digit month and day, so "2026-1-5"
  // is refused.
  if (!Number(text, at, 4, year) || !Char(text, at, '-') || !Number(text, at, 2, month) || !Char(text, at, '-') ||
      !Number(text, at, 2, day))
    return std::nullopt;
  // A 'T' or a space starts the time. With neither, hour, minute and second stay 0, so a bare date
  // means local midnight.
  if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
    ++at;
    if (!Number(text, at, 2, hour) || !Char(text, at, ':') || !Number(text, at, 2, minute)) return std::nullopt;
    // Seconds are optional, but a colon after the minutes must be followed by two digits.
    if (Char(text, at, ':') && !Number(text, at, 2, second)) return std::nullopt;
  }
  const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  // Records are of this age: the clock's range (nanoseconds from 1970) ends in 2262.
  if (!date.ok() || year < 1970 || year > 2200 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // Nothing after the date or the time means the machine's local time.
  if (at == text.size()) {
    const auto local = FromLocal(year, month, day, hour, minute, second);
    return local ? std::optional(UtcTimestamp(*local)) : std::nullopt;
  }
  const auto utc = FromUtc(year, month, day, hour, minute, second);
  // A 'Z' that ends the text means the fields are already UTC.
  if (Char(text, at, 'Z') && at == text.size()) return UtcTimestamp(utc);
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const int sign = text[at++] == '+' ? 1 : -1;
    int offset_hours = 0, offset_minutes = 0;
    if (!Number(text, at, 2, offset_hours) || !Char(text, at, ':') || !Number(text, at, 2, offset_minutes) ||
        at != text.size() || offset_hours > 14 || offset_minutes > 59)
      return std::nullopt;
    // The offset is subtracted to reach UTC: 08:00+02:00 is 06:00Z, and 08:00-05:00 is 13:00Z.
    // Offsets up to 14:59 are accepted.
    return UtcTimestamp(utc - sign * (hours(offset_hours) + minutes(offset_minutes)));
  }
  return std::nullopt;
}

// Only lower-case hex passes, so "ABC123" is refused rather than folded.
bool IsImageDigestPrefix(const std::string& text) {
  if (text.size() < 6 || text.size() > 64) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

SqlCondition FilterSql(const RecordFilter& filter, const std::string& prefix, const std::string& time_cast) {
  SqlCondition condition;
  std::vector<std::string> parts;
  // Each call appends one value and returns its placeholder, numbered by the count so far: with
  // prefix "?", the first is ?1 and the second is ?2.
  const auto parameter = [&](const std::string& value) {
    condition.parameters.push_back(value);
    return prefix + std::to_string(condition.parameters.size());
  };
  // time_cast follows the placeholder so that the server compares the value as a timestamp.
  if (filter.since) parts.push_back("time >= " + parameter(*filter.since) + time_cast);
  if (filter.until) parts.push_back("time < " + parameter(*filter.until) + time_cast);
  if (filter.port) {
    // One parameter serves both columns, so a filter on since and port gives "time >= ?1" and
    // "(port = ?2 OR device = ?2)" with two parameters.
    const std::string name = parameter(*filter.port);
    parts.push_back("(port = " + name + " OR device = " + name + ")");
  }
  if (filter.serial) parts.push_back("usb_serial = " + parameter(*filter.serial));
  if (filter.result) parts.push_back("result = " + parameter(*filter.result));
  // A prefix of hex digits (checked): a range, which an index serves.
  if (filter.image) {
    const std::string low = parameter(*filter.image);
    // 'g' sorts after every lower-case hex digit, so "abc123" gives the range from "abc123" up to
    // but not including "abc123g", which holds every digest starting with "abc123".
    const std::string high = parameter(*filter.image + "g");
    parts.push_back("image_sha256 >= " + low + " AND image_sha256 < " + high);
  }
  for (const std::string& part : parts) condition.sql += (condition.sql.empty() ? "" : " AND ") + part;
  // "1=1" keeps the text usable after WHERE when no part is given.
  if (condition.sql.empty()) condition.sql = "1=1";
  return condition;
}

}  // namespace vobisk
