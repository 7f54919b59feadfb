/*
 * Keeps flash records in a PostgreSQL table through PostgresConnection. Connect opens the
 * connection and runs EnsureSchema, which reads the schema version and, when asked to create,
 * makes the tables in a transaction under an advisory lock, so concurrent stations make it once.
 * Send wraps the inserts in one transaction, and each insert notifies listeners only for a new
 * row. Read builds a filtered, ordered SELECT and turns each streamed row back into a
 * DeviceRecord. Every statement gets the thirty-second limit.
 */
#include "station/postgres_records.h"

#include "station/json_line.h"
#include "station/record_columns.h"

namespace vobisk {

namespace {

using namespace std::chrono_literals;

// A statement gets this long; a server slower than that is treated as away.
constexpr auto kStatementLimit = 30s;
// NOTIFY's payload must stay under 8000 bytes.
constexpr std::size_t kLongestNotice = 7900;
// Any number that is this program's own: the lock under which the schema is made.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7340031)";

// Runs as one multi-statement string, which works because it is sent without parameters; its
// version row of 1 matches kSchemaVersion.
constexpr const char* kSchema = R"(
CREATE TABLE records (
  attempt_id uuid PRIMARY KEY,
  time timestamptz NOT NULL,
  host text NOT NULL,
  port text NOT NULL,
  device text NOT NULL,
  usb_vendor_id text,
  usb_product_id text,
  usb_serial text,
  usb_path text,
  image_name text NOT NULL,
  image_bytes bigint NOT NULL,
  image_sha256 text NOT NULL,
  result text NOT NULL,
  exit_code integer NOT NULL,
  seconds double precision NOT NULL,
  resends integer NOT NULL,
  bytes_acknowledged bigint NOT NULL
);
CREATE INDEX records_by_time ON records (time);
CREATE INDEX records_by_serial ON records (usb_serial, time);
CREATE INDEX records_by_image ON records (image_sha256, time);
CREATE INDEX records_by_port ON records (port, time);
CREATE TABLE records_schema (version integer NOT NULL);
INSERT INTO records_schema VALUES (1);
)";

// The time as records give it, from the server's timestamptz.
constexpr const char* kSelectColumns =
    "attempt_id::text, to_char(time AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), host, port, device, "
    "usb_vendor_id, usb_product_id, usb_serial, usb_path, image_name, image_bytes, image_sha256, result, exit_code, "
    "seconds, resends, bytes_acknowledged";

// The insert and its notice in one round trip: the notice only when the row is new.
const std::string kInsert = std::string("WITH added AS (INSERT INTO records (") + kRecordColumns +
                            ") VALUES ($1::uuid, $2::timestamptz, $3, $4, $5, $6, $7, $8, $9, $10, $11::bigint, $12, "
                            "$13, $14::integer, $15::double precision, $16::integer, $17::bigint) "
                            "ON CONFLICT (attempt_id) DO NOTHING RETURNING 1) "
                            "SELECT pg_notify('" +
                            PostgresRecords::kChannel + "', $18) FROM added";

// %.17g keeps enough digits for a double to read back unchanged: 0.1 is written as
// 0.10000000000000001.
std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

PostgresConnection::Parameters RecordParameters(const DeviceRecord& record) {
  // Each USB column is NULL when the record has no USB details.
  const auto usb = [&](const std::string UsbDetails::*field) -> std::optional<std::string> {
    if (!record.usb) return std::nullopt;
    return (*record.usb).*field;
  };
  std::string notice = JsonLine(RecordJson(record));
  notice.pop_back();  // its line's end
  // A notice longer than kLongestNotice is replaced by one holding only the attempt id, which
  // keeps the payload under the NOTIFY limit.
  if (notice.size() > kLongestNotice) notice = JsonLine({{"attempt_id", record.attempt_id}}), notice.pop_back();
  // Order matches $1 to $18 in kInsert, the last being the NOTIFY payload; an empty USB path is
  // sent as NULL.
  return {record.attempt_id,
          record.time,
          record.host,
          record.port,
          record.device,
          usb(&UsbDetails::vendor_id),
          usb(&UsbDetails::product_id),
          usb(&UsbDetails::serial),
          record.usb && !record.usb->path.empty() ? usb(&UsbDetails::path) : std::nullopt,
          record.image.name,
          std::to_string(record.image.bytes),
          record.image.sha256,
          record.outcome.result,
          std::to_string(record.outcome.exit_code),
          Number(record.outcome.seconds),
          std::to_string(record.outcome.resends),
          std::to_string(record.outcome.bytes_acknowledged),
          notice};
}

std::string Field(const PGresult* row, int column) {
  // Reads row 0, since single-row mode gives one result per row; the length is taken so no byte is
  // cut off.
  return std::string(PQgetvalue(row, 0, column), static_cast<std::size_t>(PQgetlength(row, 0, column)));
}

DeviceRecord RowRecord(const PGresult* row) {
  DeviceRecord record;
  record.attempt_id = Field(row, 0);
  record.time = Field(row, 1);
  record.host = Field(row, 2);
  record.port = Field(row, 3);
  record.device = Field(row, 4);
  // A NULL usb_vendor_id means no USB details; the third and fourth UsbDetails fields are not
  // stored and come back empty.
  if (!PQgetisnull(row, 0, 5))
    record.usb = UsbDetails{Field(row, 5), Field(row, 6), "", "", Field(row, 7), Field(row, 8)};
  // Numbers arrive as text and are parsed here; stoull, stoi and stod throw on text they cannot
  // read.
  record.image = {Field(row, 9), std::stoull(Field(row, 10)), Field(row, 11)};
  record.outcome = {Field(row, 12), std::stoi(Field(row, 13)), std::stod(Field(row, 14)), std::stoi(Field(row, 15)),
                    std::stoull(Field(row, 16))};
  return record;
}

}  // namespace

std::unique_ptr<PostgresRecords> PostgresRecords::Connect(const std::string& uri, bool create, const Interrupt& stop,
                                                          std::chrono::milliseconds limit, std::string& problem,
                                                          bool* newer_schema) {
  std::unique_ptr<PostgresConnection> connection = PostgresConnection::Connect(uri, stop, limit, problem);
  if (!connection) return nullptr;
  std::unique_ptr<PostgresRecords> records(new PostgresRecords(std::move(connection)));
  bool newer = false;
  // newer reaches newer_schema only when the schema check fails.
  if (!records->EnsureSchema(create, problem, newer)) {
    if (newer_schema) *newer_schema = newer;
    return nullptr;
  }
  return records;
}

PostgresRecords::PostgresRecords(std::unique_ptr<PostgresConnection> connection) : connection_(std::move(connection)) {}

bool PostgresRecords::EnsureSchema(bool create, std::string& problem, bool& newer) {
  const auto exec = [&](const std::string& sql) { return connection_->Exec(sql, {}, kStatementLimit, problem); };
  // 0: nothing there yet; -1: a table "records" of someone else's; else the version.
  // The tables are looked up in pg_class by a query of its own, under the statement's snapshot:
  // another station's schema, committed while this one waited for the lock, shows whole. (Name
  // lookups such as to_regclass go through the session's cache, which can still say "none".)
  const auto version = [&]() -> std::optional<int> {
    // Answers two booleans as 't' or 'f'; coalesce turns the NULL that bool_or gives over no rows
    // into false.
    const auto tables = exec(
        "SELECT coalesce(bool_or(relname = 'records_schema'), false), coalesce(bool_or(relname = 'records'), false) "
        "FROM pg_catalog.pg_class WHERE relname IN ('records_schema', 'records') AND "
        "pg_catalog.pg_table_is_visible(oid)");
    if (!tables || PQntuples(tables->get()) != 1) return std::nullopt;
    const bool ours = PQgetvalue(tables->get(), 0, 0)[0] == 't';
    const bool records = PQgetvalue(tables->get(), 0, 1)[0] == 't';
    // A records table without records_schema is someone else's (-1).
    if (!ours) return records ? -1 : 0;
    const auto result = exec("SELECT coalesce(max(version), -1) FROM records_schema");
    if (!result || PQntuples(result->get()) != 1) return std::nullopt;
    // An empty records_schema reads as -1 and is treated like a foreign table.
    return std::stoi(PQgetvalue(result->get(), 0, 0));
  };
  std::optional<int> found = version();
  // The schema is made only when neither table exists; a foreign table or another version is never
  // altered.
  if (found && *found == 0 && create) {
    // Made once, by whichever station comes first; the others wait for it and find it made.
    if (!exec("BEGIN") || !exec(kSchemaLock)) return false;
    // Checked again under the lock, since another station may have made the schema between the
    // first check and the lock.
    found = version();
    // A failing CREATE clears found, so the transaction is rolled back below.
    if (found && *found == 0 && !exec(kSchema)) found.reset();
    if (!found || !exec("COMMIT")) {
      std::string ignored;
      // The rollback's own failure is ignored so problem keeps the first error; the advisory lock
      // is transaction-scoped and is released with it.
      connection_->Exec("ROLLBACK", {}, kStatementLimit, ignored);
      return false;
    }
    // A schema made just now has the version it inserted.
    if (*found == 0) found = kSchemaVersion;
  }
  if (!found) return false;
  if (*found == kSchemaVersion) return true;
  if (*found == 0) {
    problem = "no records there (not a database of vobisk-flash's records)";
  } else if (*found < 0) {
    problem = "it holds a table \"records\" that is not vobisk-flash's (give the URI another database or schema)";
  } else {
    // Only a newer version sets newer, telling the caller that trying again cannot help.
    newer = true;
    problem = "the records' schema is version " + std::to_string(*found) + ", newer than this program's (" +
              std::to_string(kSchemaVersion) + "): a newer vobisk-flash made it";
  }
  return false;
}

bool PostgresRecords::Send(const std::vector<DeviceRecord>& records, std::string& problem) {
  // All records go in one transaction; a failed insert rolls back every one before it.
  if (!connection_->Exec("BEGIN", {}, kStatementLimit, problem)) return false;
  for (const DeviceRecord& record : records) {
    // A record already present hits ON CONFLICT DO NOTHING, adding no row and raising no notice,
    // so resending a batch keeps one row each.
    if (!connection_->Exec(kInsert, RecordParameters(record), kStatementLimit, problem)) {
      std::string ignored;
      connection_->Exec("ROLLBACK", {}, kStatementLimit, ignored);
      return false;
    }
  }
  return connection_->Exec("COMMIT", {}, kStatementLimit, problem).has_value();
}

bool PostgresRecords::Read(const RecordFilter& filter, const std::function<bool(const DeviceRecord&)>& each,
                           std::string& problem) {
  // FilterSql numbers its placeholders with $ and casts time bounds to timestamptz, and its
  // parameters come in the same order.
  const SqlCondition condition = FilterSql(filter, "$", "::timestamptz");
  const std::string sql =
      std::string("SELECT ") + kSelectColumns + " FROM records WHERE " + condition.sql + " ORDER BY time, attempt_id";
  PostgresConnection::Parameters parameters(condition.parameters.begin(), condition.parameters.end());
  return connection_->Rows(
      sql, parameters, kStatementLimit, [&](const PGresult* row) { return each(RowRecord(row)); }, problem);
}

}  // namespace vobisk
