/*
 * Keeps device records in an SQLite table through SqliteDb. Open opens the file and runs
 * EnsureSchema, which makes the table and indexes under the write lock when the version is 0 and
 * `create` is set. KeepAll inserts a batch in one write transaction with one prepared statement
 * and skips attempt ids already stored; Keep is a batch of one. Read builds a WHERE clause from
 * the filter and hands each row, turned back into a DeviceRecord, to a callback. BindRecord,
 * RowRecord and the SELECT all follow the column order of kRecordColumns.
 */
#include "station/sqlite_records.h"

#include "station/record_columns.h"
#include "station/sqlite_statement.h"

namespace vobisk {

namespace {

// Version 1. The indexes serve the questions --records asks: a time span, a board, an image, a port.
constexpr const char* kSchema = R"(
CREATE TABLE records (
  attempt_id TEXT PRIMARY KEY NOT NULL,
  time TEXT NOT NULL,
  host TEXT NOT NULL,
  port TEXT NOT NULL,
  device TEXT NOT NULL,
  usb_vendor_id TEXT,
  usb_product_id TEXT,
  usb_serial TEXT,
  usb_path TEXT,
  image_name TEXT NOT NULL,
  image_bytes INTEGER NOT NULL,
  image_sha256 TEXT NOT NULL,
  result TEXT NOT NULL,
  exit_code INTEGER NOT NULL,
  seconds REAL NOT NULL,
  resends INTEGER NOT NULL,
  bytes_acknowledged INTEGER NOT NULL
);
CREATE INDEX records_by_time ON records (time);
CREATE INDEX records_by_serial ON records (usb_serial, time);
CREATE INDEX records_by_image ON records (image_sha256, time);
CREATE INDEX records_by_port ON records (port, time);
PRAGMA user_version = 1;
)";

std::string NewerSchema(int version) {
  return "the records' schema is version " + std::to_string(version) + ", newer than this program's (" +
         std::to_string(SqliteRecords::kSchemaVersion) + "): a newer vobisk-flash wrote it";
}

void BindRecord(SqliteStatement& insert, const DeviceRecord& record) {
  // Gives no value for a USB column when the record has no USB details; RowRecord takes a NULL
  // vendor id as that case.
  const auto usb = [&](const std::string UsbDetails::*field) -> std::optional<std::string> {
    if (!record.usb) return std::nullopt;
    return (*record.usb).*field;
  };
  // Parameter numbers 1 to 17 match the placeholders ?1 to ?17 of kInsert, in the column order of
  // kRecordColumns. RowRecord reads the same columns at 0 to 16.
  insert.Bind(1, record.attempt_id);
  insert.Bind(2, record.time);
  insert.Bind(3, record.host);
  insert.Bind(4, record.port);
  insert.Bind(5, record.device);
  insert.Bind(6, usb(&UsbDetails::vendor_id));
  insert.Bind(7, usb(&UsbDetails::product_id));
  insert.Bind(8, usb(&UsbDetails::serial));
  // An empty path is stored as no value, and RowRecord turns the NULL back into an empty path.
  insert.Bind(9, record.usb && !record.usb->path.empty() ? usb(&UsbDetails::path) : std::nullopt);
  insert.Bind(10, record.image.name);
  insert.Bind(11, static_cast<std::int64_t>(record.image.bytes));
  insert.Bind(12, record.image.sha256);
  insert.Bind(13, record.outcome.result);
  insert.Bind(14, static_cast<std::int64_t>(record.outcome.exit_code));
  insert.Bind(15, record.outcome.seconds);
  insert.Bind(16, static_cast<std::int64_t>(record.outcome.resends));
  insert.Bind(17, static_cast<std::int64_t>(record.outcome.bytes_acknowledged));
}

DeviceRecord RowRecord(const SqliteStatement& row) {
  DeviceRecord record;
  record.attempt_id = row.Text(0);
  record.time = row.Text(1);
  record.host = row.Text(2);
  record.port = row.Text(3);
  record.device = row.Text(4);
  if (!row.IsNull(5))
    record.usb = UsbDetails{row.Text(5), row.Text(6), "", "", row.Text(7), row.IsNull(8) ? "" : row.Text(8)};
  record.image = {row.Text(9), static_cast<std::size_t>(row.Integer(10)), row.Text(11)};
  record.outcome = {row.Text(12), static_cast<int>(row.Integer(13)), row.Real(14), static_cast<int>(row.Integer(15)),
                    static_cast<std::size_t>(row.Integer(16))};
  return record;
}

// With ON CONFLICT DO NOTHING, a record sent again with the same attempt id adds no row and is no
// error, so a batch sent twice is kept once.
const std::string kInsert = std::string("INSERT INTO records (") + kRecordColumns +
                            ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17) "
                            "ON CONFLICT (attempt_id) DO NOTHING";

}  // namespace

std::unique_ptr<SqliteRecords> SqliteRecords::Open(const std::string& path, bool create, const Interrupt& stop,
                                                   std::string& problem) {
  std::unique_ptr<SqliteDb> db = SqliteDb::Open(path, create, stop, problem);
  if (!db) return nullptr;
  std::unique_ptr<SqliteRecords> records(new SqliteRecords(std::move(db)));
  // A failed schema check drops the new object, and with it the connection.
  if (!records->EnsureSchema(create, problem)) return nullptr;
  return records;
}

SqliteRecords::SqliteRecords(std::unique_ptr<SqliteDb> db) : db_(std::move(db)) {}

bool SqliteRecords::EnsureSchema(bool create, std::string& problem) {
  std::optional<int> version = db_->UserVersion(problem);
  if (!version) return false;
  // Example: this version-1 program refuses a file at version 2, takes one at 1 as ready, and
  // treats one at 0 as new or not its own.
  if (*version > kSchemaVersion) {
    problem = NewerSchema(*version);
    return false;
  }
  if (*version == kSchemaVersion) return true;
  if (!create) {
    problem = "no records in it (not a database of vobisk-flash's records)";
    return false;
  }
  // Made once, by whichever program comes first: the version is read again under the write lock.
  return db_->WriteTransaction(
      [&](std::string& why) {
        // The version is read again under the write lock, since another program may have made the
        // schema between the first read and BEGIN IMMEDIATE.
        version = db_->UserVersion(why);
        if (!version) return false;
        if (*version > kSchemaVersion) {
          why = NewerSchema(*version);
          return false;
        }
        if (*version == kSchemaVersion) return true;  // made meanwhile
        SqliteStatement tables(db_->handle(), "SELECT count(*) FROM sqlite_master WHERE name = 'records'");
        // A table named records in a database still at version 0 belongs to something else, and
        // making ours next to it would fail.
        if (tables.prepared() && tables.Step() == SQLITE_ROW && tables.Integer(0) > 0) {
          why = "it holds a table \"records\" that is not vobisk-flash's";
          return false;
        }
        return db_->Exec(kSchema, why);
      },
      problem);
}

bool SqliteRecords::Keep(const DeviceRecord& record, std::string& problem) { return KeepAll({record}, problem); }

bool SqliteRecords::KeepAll(const std::vector<DeviceRecord>& records, std::string& problem) {
  // The whole batch in one transaction.
  const std::lock_guard lock(mutex_);
  // mutex_ keeps a second thread from beginning a transaction on this connection while one is
  // open.
  return db_->WriteTransaction(
      [&](std::string& why) {
        // Prepared once per batch and reset before each row.
        SqliteStatement insert(db_->handle(), kInsert.c_str());
        bool good = insert.prepared();
        // The loop stops at the first row that fails, and WriteTransaction then rolls back the
        // rows already inserted, so a batch is stored whole or not at all. An empty batch commits
        // nothing and succeeds.
        for (std::size_t i = 0; good && i < records.size(); ++i) {
          insert.Reset();
          BindRecord(insert, records[i]);
          good = insert.Step() == SQLITE_DONE;
        }
        // The statement's last code names the failure, whether preparing or a step failed.
        if (!good) why = db_->Problem(insert.code());
        return good;
      },
      problem);
}

bool SqliteRecords::Read(const RecordFilter& filter, const std::function<bool(const DeviceRecord&)>& each,
                         std::string& problem) {
  const std::lock_guard lock(mutex_);
  // The condition's parameters are bound in their order, from 1.
  const SqlCondition condition = FilterSql(filter, "?", "");
  const std::string sql =
      std::string("SELECT ") + kRecordColumns + " FROM records WHERE " + condition.sql + " ORDER BY time, attempt_id";
  SqliteStatement select(db_->handle(), sql.c_str());
  if (!select.prepared()) {
    problem = db_->Problem(select.code());
    return false;
  }
  for (std::size_t i = 0; i < condition.parameters.size(); ++i)
    select.Bind(static_cast<int>(i + 1), condition.parameters[i]);
  int code = select.Step();
  // A callback returning false ends the read with success, leaving the remaining rows unread.
  for (; code == SQLITE_ROW; code = select.Step())
    if (!each(RowRecord(select))) return true;
  if (code == SQLITE_DONE) return true;
  // Any code other than SQLITE_DONE after the rows means the read broke off partway.
  problem = db_->Problem(code);
  return false;
}

}  // namespace vobisk
