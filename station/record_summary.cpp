/*
 * Builds yield figures from records in one pass. Add files each record under its image digest and
 * under its host. For each group, AddTo keeps the attempt count, the seconds of updated attempts
 * and the latest file name, and for each board whether it ever passed and whether its earliest
 * attempt passed. RowOf turns a group into figures on demand, and Rows lists the images before the
 * stations.
 */
#include "station/record_summary.h"

#include <algorithm>
#include <tuple>

namespace vobisk {

void RecordSummary::Add(const DeviceRecord& record) {
  AddTo(images_[record.image.sha256], record);
  AddTo(stations_[record.host], record);
}

void RecordSummary::AddTo(Group& group, const DeviceRecord& record) {
  ++group.attempts;
  const bool passed = record.outcome.result == "updated";
  if (passed) group.seconds.push_back(record.outcome.seconds);
  // An empty name_time means the group has no record yet. Otherwise the later record, by time and
  // then attempt id, gives the name, so the order records arrive in does not matter.
  if (group.name_time.empty() ||
      std::tie(record.time, record.attempt_id) > std::tie(group.name_time, group.name_attempt)) {
    group.name = record.image.name;
    group.name_time = record.time;
    group.name_attempt = record.attempt_id;
  }
  // The "serial " and "attempt " prefixes keep a serial from colliding with an attempt key, and
  // each record without a serial becomes its own board.
  const std::string board = record.usb && !record.usb->serial.empty() ? "serial " + record.usb->serial
                                                                      : "attempt " + record.attempt_id + record.time;
  const auto [it, first] = group.boards.try_emplace(board);
  Board& state = it->second;
  if (first || std::tie(record.time, record.attempt_id) < std::tie(state.first_time, state.first_attempt)) {
    state.first_time = record.time;
    state.first_attempt = record.attempt_id;
    state.first_passed = passed;
  }
  state.passed = state.passed || passed;
}

SummaryRow RecordSummary::RowOf(const std::string& by, const std::string& key, const Group& group) {
  SummaryRow row;
  row.by = by;
  row.key = key;
  row.name = by == "image" ? group.name : key;
  row.boards = group.boards.size();
  row.attempts = group.attempts;
  std::size_t first_passed = 0;
  for (const auto& [name, board] : group.boards) {
    row.passed += board.passed;
    first_passed += board.first_passed;
  }
  // 4 boards, 3 of which ever passed, give failed 1 and yield 0.75.
  row.failed = row.boards - row.passed;
  if (row.boards > 0) {
    row.yield = static_cast<double>(row.passed) / static_cast<double>(row.boards);
    row.first_pass_yield = static_cast<double>(first_passed) / static_cast<double>(row.boards);
  }
  if (!group.seconds.empty()) {
    std::vector<double> seconds = group.seconds;
    std::sort(seconds.begin(), seconds.end());
    const std::size_t middle = seconds.size() / 2;
    // Seconds 3, 1, 10, 2 sort to 1, 2, 3, 10; middle is 2, so the median is (2 + 3) / 2 = 2.5.
    // For 5, 1, 3 it is 3.
    row.median_seconds = seconds.size() % 2 == 1 ? seconds[middle] : (seconds[middle - 1] + seconds[middle]) / 2;
    row.slowest_seconds = seconds.back();
  }
  return row;
}

std::vector<SummaryRow> RecordSummary::Rows() const {
  std::vector<SummaryRow> rows;
  for (const auto& [key, group] : images_) rows.push_back(RowOf("image", key, group));
  std::sort(rows.begin(), rows.end(),
            [](const SummaryRow& a, const SummaryRow& b) { return std::tie(a.name, a.key) < std::tie(b.name, b.key); });
  // Station rows are appended after the sort and come in host order from the map.
  for (const auto& [key, group] : stations_) rows.push_back(RowOf("station", key, group));
  return rows;
}

}  // namespace vobisk
