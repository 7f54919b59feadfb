/*
 * Makes DeviceRecord values for tests. SampleRecord fills one from its arguments with a fixed
 * port, image and USB ids. SampleShift derives many from an index, so repeats, failures and
 * missing serials fall at fixed places.
 */
#include "tests/support/sample_records.h"

#include <atomic>
#include <cstdio>

namespace vobisk::test {

DeviceRecord SampleRecord(const std::string& time, const std::string& serial, const std::string& result, double seconds,
                          const std::string& host, const std::string& sha256) {
  // Static and atomic, so ids stay distinct across calls and threads; the counter fills the last
  // group as 12 decimal digits.
  static std::atomic<unsigned long long> next{1};
  char id[40];
  std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012llu", next++);
  DeviceRecord record;
  record.attempt_id = id;
  record.time = time;
  record.host = host;
  record.port = "/dev/ttyUSB0";
  record.device = "/dev/ttyUSB0";
  // An empty serial leaves usb unset.
  if (!serial.empty()) record.usb = UsbDetails{"0403", "6001", "", "", serial, "1-1.2:1.0"};
  record.image = {"fw.fmw", 2048, sha256};
  record.outcome = {result, result == "updated" ? 0 : 1, seconds, result == "rejected" ? 3 : 0,
                    result == "updated" ? 2048u : 0u};
  return record;
}

std::vector<DeviceRecord> SampleShift(std::size_t count) {
  std::vector<DeviceRecord> records;
  records.reserve(count);
  for (std::size_t n = 0; n < count; ++n) {
    // Indexes 1 and 3 both give board 1 (1/2+1 and 3/2+0), so SN1 shows up twice.
    const std::size_t board = n / 2 + (n % 7 == 3 ? 0 : n);  // some boards come twice
    // The first record is at 06:00:00, and each one after is 3 seconds later.
    const long long second = 6 * 3600 + static_cast<long long>(n) * 3;
    char time[64];
    std::snprintf(time, sizeof time, "2026-12-%02lldT%02lld:%02lld:%02lld.%03lldZ", 12 + second / 86400,
                  (second / 3600) % 24, (second / 60) % 60, second % 60, static_cast<long long>(n % 1000));
    const std::string serial = n % 10 == 9 ? "" : "SN" + std::to_string(board);
    // Index 5 gives rejected and 8 gives no_answer; 18 is rejected too, since 18 % 13 is 5.
    const char* result = n % 13 == 5 ? "rejected" : n % 17 == 8 ? "no_answer" : "updated";
    DeviceRecord record =
        SampleRecord(time, serial, result, 2.0 + static_cast<double>(n % 50) / 16,
                     n % 3 == 0 ? "station-2" : "station-1", n % 4 == 0 ? std::string(64, 'b') : std::string(64, 'a'));
    record.port = "/dev/ttyUSB" + std::to_string(n % 4);
    record.device = record.port;
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace vobisk::test
