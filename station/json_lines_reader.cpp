/*
 * Reads JSON Lines records from a regular file in 64 KiB blocks and turns each non-blank line into
 * a DeviceRecord. It keeps the records the filter matches and hands them to `each`, sorted by time
 * and attempt id, only after the whole file has been read without error.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <tuple>
#include <vector>

#include "station/json_line.h"
#include "station/record_reader.h"

namespace vobisk {

RecordsRead ReadJsonLines(const std::string& path, const RecordFilter& filter,
                          const std::function<void(const DeviceRecord&)>& each) {
  RecordsRead read;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) {
    read.problem = "no such file";
    return read;
  }
  // A FIFO or a device would never end (or block): records are read from regular files only.
  if (!std::filesystem::is_regular_file(status)) {
    read.problem = "not a regular file";
    return read;
  }
  const std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    read.problem = "cannot be read";
    return read;
  }
  std::vector<DeviceRecord> kept;
  std::string line;
  bool overlong = false;
  // Runs at each newline and once at the end. An overlong, unparsable or invalid line adds one to
  // unreadable; a line of only spaces, tabs and CRs is skipped without being counted.
  const auto take = [&] {
    if (overlong) {
      ++read.unreadable;
    } else if (line.find_first_not_of(" \t\r") != std::string::npos) {
      const Json json = Json::parse(line, nullptr, false);
      std::string why;
      std::optional<DeviceRecord> record = json.is_discarded() ? std::nullopt : RecordFromJson(json, why);
      if (!record)
        ++read.unreadable;
      else if (filter.Matches(*record))
        kept.push_back(std::move(*record));
    }
    line.clear();
    overlong = false;
  };
  std::vector<char> buffer(65536);
  for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0;) {
    for (std::size_t at = 0; at < got;) {
      const char* end = static_cast<const char*>(std::memchr(buffer.data() + at, '\n', got - at));
      const std::size_t upto = end ? static_cast<std::size_t>(end - buffer.data()) : got;
      if (!overlong) {
        line.append(buffer.data() + at, upto - at);
        // Past kLongestRecordLine the text so far is dropped and the rest of the line is ignored,
        // so the line uses no more memory and counts once.
        if (line.size() > kLongestRecordLine) {
          overlong = true;
          line.clear();
        }
      }
      at = upto;
      if (end) {
        take();
        ++at;
      }
    }
  }
  if (std::ferror(file.get())) {
    // A read error delivers no records at all, not even those read so far.
    read.problem = "could not be read to its end";
    return read;
  }
  // Takes a last line that has no trailing newline.
  if (!line.empty() || overlong) take();
  // The same order as a database gives.
  std::stable_sort(kept.begin(), kept.end(), [](const DeviceRecord& a, const DeviceRecord& b) {
    // ISO timestamps of fixed width sort in time order as strings; records with the same time are
    // ordered by id.
    return std::tie(a.time, a.attempt_id) < std::tie(b.time, b.attempt_id);
  });
  for (const DeviceRecord& record : kept) each(record);
  read.records = kept.size();
  read.good = true;
  return read;
}

}  // namespace vobisk
