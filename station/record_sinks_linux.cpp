// Linux keeps records in every kind of store: a file, SQLite, PostgreSQL through a spool.
#include "station/flash_log.h"
#include "station/json_lines_records.h"
#include "station/record_spool.h"
#include "station/record_target.h"
#include "station/spooled_records.h"
#include "station/sqlite_records.h"

namespace vobisk {

// Picks the sink from the target's kind; a failed parse or open returns null with problem set.
// Only the PostgreSQL path is given warning.
std::unique_ptr<RecordSink> OpenRecordSink(const std::string& target, const std::string& spool, const Interrupt& stop,
                                           std::string& problem, std::string& warning) {
  const std::optional<RecordTarget> parsed = ParseRecordTarget(target, problem);
  if (!parsed) return nullptr;
  switch (parsed->kind) {
    case RecordTarget::Kind::kJsonLines: {
      std::unique_ptr<AppendFile> file = OpenAppendFile(parsed->location, stop, problem);
      if (!file) return nullptr;
      return std::make_unique<JsonLinesRecords>(std::move(file));
    }
    case RecordTarget::Kind::kSqlite: return SqliteRecords::Open(parsed->location, true, stop, problem);
    case RecordTarget::Kind::kPostgres:
      // Records for a server go through a local spool. Without --spool it is at DefaultSpoolPath,
      // which is empty when no home is found.
      return SpooledRecords::Open(parsed->location, spool.empty() ? DefaultSpoolPath() : spool, problem, warning);
  }
  return nullptr;
}

}  // namespace vobisk
