#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "serial/interrupt.h"
#include "station/device_record.h"
#include "station/record_filter.h"

namespace vobisk {

// What a source gave.
struct RecordsRead {
  bool good = false;
  std::string problem;  // why not, when not good
  std::size_t records = 0;
  std::size_t unreadable = 0;  // lines of a file that were no record (left out)
};

// Reads the records a source (see RecordTarget: a JSON Lines file, sqlite:PATH, postgresql://...)
// holds that the filter lets through, in the same order from every source: oldest first, by
// time, then attempt id. Each goes to `each`. A file is read line by line, a line of more than
// kLongestRecordLine bytes or one that is no record being left out and counted; a database is
// asked with the filter as its condition. Windows reads files only.
RecordsRead ReadRecords(const std::string& source, const RecordFilter& filter, const Interrupt& stop,
                        const std::function<void(const DeviceRecord&)>& each);

inline constexpr std::size_t kLongestRecordLine = 65536;

// A JSON Lines file's records (the part of ReadRecords common to every platform).
RecordsRead ReadJsonLines(const std::string& path, const RecordFilter& filter,
                          const std::function<void(const DeviceRecord&)>& each);

}  // namespace vobisk
