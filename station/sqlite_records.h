#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "serial/interrupt.h"
#include "station/record_filter.h"
#include "station/record_sink.h"
#include "station/sqlite_db.h"

namespace vobisk {

// Records in an SQLite database (--log sqlite:PATH): a row per device and run in the table
// "records", keyed by its attempt id, committed (synchronous=FULL) before Keep returns. Several
// programs may keep records in one database at once. The schema is made on first use and carries
// its version (PRAGMA user_version): a database of a newer version is refused, so that a later
// program can change it.
class SqliteRecords final : public RecordSink {
 public:
  static constexpr int kSchemaVersion = 1;

  // Opens the database; with `create` it is made (file and schema) when missing. None, with why,
  // when it cannot be opened, is no SQLite database, or has a newer schema.
  static std::unique_ptr<SqliteRecords> Open(const std::string& path, bool create, const Interrupt& stop,
                                             std::string& problem);

  bool Keep(const DeviceRecord& record, std::string& problem) override;
  // Several records in one transaction; a record already there (its attempt id) is left alone.
  bool KeepAll(const std::vector<DeviceRecord>& records, std::string& problem);

  // The records the filter lets through, oldest first (by time, then attempt id), each to `each`
  // (which may say stop by returning false). False, with why, when they cannot be read.
  bool Read(const RecordFilter& filter, const std::function<bool(const DeviceRecord&)>& each, std::string& problem);

 private:
  explicit SqliteRecords(std::unique_ptr<SqliteDb> db);
  bool EnsureSchema(bool create, std::string& problem);

  std::mutex mutex_;  // one transaction at a time on the connection
  std::unique_ptr<SqliteDb> db_;
};

}  // namespace vobisk
