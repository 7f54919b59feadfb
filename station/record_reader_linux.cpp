// Linux reads records from every kind of store.
#include "station/postgres_records.h"
#include "station/record_reader.h"
#include "station/record_target.h"
#include "station/sqlite_records.h"

namespace vobisk {

namespace {
using namespace std::chrono_literals;
// A server is given this long to be reached.
constexpr auto kConnect = 10s;
}  // namespace

RecordsRead ReadRecords(const std::string& source, const RecordFilter& filter, const Interrupt& stop,
                        const std::function<void(const DeviceRecord&)>& each) {
  RecordsRead read;
  const std::optional<RecordTarget> target = ParseRecordTarget(source, read.problem);
  if (!target) return read;
  // Counts each record a database gives before passing it on, and returns false once stop has been
  // triggered.
  const auto counted = [&](const DeviceRecord& record) {
    ++read.records;
    each(record);
    return !stop.Triggered();
  };
  switch (target->kind) {
    // A file's read returns its own RecordsRead, so counted and stop are not used on this path.
    case RecordTarget::Kind::kJsonLines: return ReadJsonLines(target->location, filter, each);
    case RecordTarget::Kind::kSqlite: {
      // The second argument is false here, where OpenRecordSink opens SQLite with true. A failed
      // open leaves its reason in read.problem, and good stays false.
      std::unique_ptr<SqliteRecords> records = SqliteRecords::Open(target->location, false, stop, read.problem);
      read.good = records && records->Read(filter, counted, read.problem);
      return read;
    }
    case RecordTarget::Kind::kPostgres: {
      std::unique_ptr<PostgresRecords> records =
          PostgresRecords::Connect(target->location, false, stop, kConnect, read.problem);
      read.good = records && records->Read(filter, counted, read.problem);
      return read;
    }
  }
  return read;
}

}  // namespace vobisk
