#pragma once

#include <string>
#include <vector>

#include "station/device_record.h"

namespace vobisk::test {

// A record as a station would keep it, with an attempt id of its own (a counter in UUID form).
DeviceRecord SampleRecord(const std::string& time, const std::string& serial, const std::string& result, double seconds,
                          const std::string& host = "station-1", const std::string& sha256 = std::string(64, 'a'));

// `count` records of a shift: boards with serials, some failing first and passing on the next
// plug, two images, two stations, one board in ten without a serial, seconds that vary; times
// from 2026-12-12T06:00Z, a few seconds apart.
std::vector<DeviceRecord> SampleShift(std::size_t count);

}  // namespace vobisk::test
