#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "station/device_record.h"

namespace vobisk {

// The figures of a group of records (an image, a station). A board is its USB adapter's serial;
// a record without one is a board of its own. `passed`: boards updated at one of their attempts;
// `failed`: the others; the yield is passed / boards; the first-pass yield, boards whose first
// attempt (the earliest, by time and then attempt id) was updated / boards. The seconds are those
// of the updated attempts (none when there are none). The figures do not depend on the order the
// records come in.
struct SummaryRow {
  std::string by;    // "image" or "station"
  std::string key;   // the image's SHA-256, or the station's host name
  std::string name;  // the image's file name (its latest record's), or the host name
  std::size_t boards = 0, attempts = 0, passed = 0, failed = 0;
  double yield = 0, first_pass_yield = 0;
  std::optional<double> median_seconds, slowest_seconds;
};

// Adds records one by one; the rows per image (by name, then digest) and then per station (by
// host name).
class RecordSummary {
 public:
  void Add(const DeviceRecord& record);
  std::vector<SummaryRow> Rows() const;

 private:
  struct Board {
    std::string first_time, first_attempt;
    bool first_passed = false;
    bool passed = false;
  };
  struct Group {
    std::string name, name_time, name_attempt;  // the name of the latest record
    std::map<std::string, Board> boards;
    std::size_t attempts = 0;
    std::vector<double> seconds;
  };
  static void AddTo(Group& group, const DeviceRecord& record);
  static SummaryRow RowOf(const std::string& by, const std::string& key, const Group& group);

  std::map<std::string, Group> images_, stations_;
};

}  // namespace vobisk
