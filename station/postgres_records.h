#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serial/interrupt.h"
#include "station/device_record.h"
#include "station/postgres_connection.h"
#include "station/record_filter.h"

namespace vobisk {

// Records on a PostgreSQL server, the line's store: the table "records" (in the schema the
// connection's search_path names), keyed by the attempt id, with the indexes the questions of
// --records need. The schema is made by the first station that comes (under an advisory lock)
// and carries its version (the table "records_schema"): a newer one is refused. Each record sent
// is kept once however often it is sent, and each one new to the server raises
// NOTIFY vobisk_records with the record's JSON (its attempt id alone when that is too long).
class PostgresRecords {
 public:
  static constexpr int kSchemaVersion = 1;
  static constexpr const char* kChannel = "vobisk_records";

  // Connects and checks (or makes, with `create`) the schema; none, with why, when it cannot.
  // `newer_schema` is set when the refusal is a newer schema (no use trying again).
  static std::unique_ptr<PostgresRecords> Connect(const std::string& uri, bool create, const Interrupt& stop,
                                                  std::chrono::milliseconds limit, std::string& problem,
                                                  bool* newer_schema = nullptr);

  // Sends records, in order, in one transaction; false, with why, when the server did not take
  // them (none of them is then kept there).
  bool Send(const std::vector<DeviceRecord>& records, std::string& problem);

  // The records the filter lets through, oldest first (by time, then attempt id).
  bool Read(const RecordFilter& filter, const std::function<bool(const DeviceRecord&)>& each, std::string& problem);

  bool Good() const { return connection_->Good(); }

 private:
  explicit PostgresRecords(std::unique_ptr<PostgresConnection> connection);
  bool EnsureSchema(bool create, std::string& problem, bool& newer);

  std::unique_ptr<PostgresConnection> connection_;
};

}  // namespace vobisk
