/*
 * Keeps records bound for a server in a local SQLite queue. Open makes the folder and the
 * database, checks the schema version and applies the schema when the file is older; from then on
 * the object works only on rows tagged with its server. Add stores each record as JSON and ignores
 * one whose attempt id is already there. Oldest reads rows back in arrival order and Remove drops
 * all of them up to a sequence, so a sender reads a batch, delivers it, then removes through the
 * batch's last sequence. Count reports how many records wait, and DefaultSpoolPath picks the file
 * when none is given.
 */
#include "station/record_spool.h"

#include <cstdlib>
#include <filesystem>

#include "station/json_line.h"
#include "station/sqlite_statement.h"

namespace vobisk {

namespace {

// AUTOINCREMENT keeps sequences growing even after rows are deleted, so sequence order is arrival
// order. attempt_id is unique across all servers, and the index serves the per-server queries.
// Setting user_version inside the schema marks it as applied for the next Open.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS spool (
  sequence INTEGER PRIMARY KEY AUTOINCREMENT,
  server TEXT NOT NULL,
  attempt_id TEXT NOT NULL UNIQUE,
  record TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS spool_by_server ON spool (server, sequence);
PRAGMA user_version = 1;
)";

}  // namespace

std::unique_ptr<RecordSpool> RecordSpool::Open(const std::string& path, const std::string& server,
                                               const Interrupt& stop, std::string& problem) {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // Errors in making the folder go into `error` and are not checked here.
  if (!folder.empty() && !std::filesystem::exists(folder, error)) std::filesystem::create_directories(folder, error);
  std::unique_ptr<SqliteDb> db = SqliteDb::Open(path, true, stop, problem);
  if (!db) return nullptr;
  std::optional<int> version = db->UserVersion(problem);
  if (!version) return nullptr;
  if (*version > kSchemaVersion) {
    problem = "the spool's schema is version " + std::to_string(*version) + ", newer than this program's (" +
              std::to_string(kSchemaVersion) + ")";
    return nullptr;
  }
  // The schema is applied, in a write transaction, only when the file's version is below this
  // program's; a new SQLite file reports version 0.
  if (*version < kSchemaVersion &&
      !db->WriteTransaction([&](std::string& why) { return db->Exec(kSchema, why); }, problem))
    return nullptr;
  return std::unique_ptr<RecordSpool>(new RecordSpool(std::move(db), server));
}

RecordSpool::RecordSpool(std::unique_ptr<SqliteDb> db, std::string server)
    : db_(std::move(db)), server_(std::move(server)) {}

bool RecordSpool::Add(const DeviceRecord& record, std::string& problem) {
  SqliteStatement insert(db_->handle(),
                         "INSERT INTO spool (server, attempt_id, record) VALUES (?1, ?2, ?3) "
                         "ON CONFLICT (attempt_id) DO NOTHING");
  if (!insert.prepared()) {
    problem = db_->Problem(insert.code());
    return false;
  }
  std::string json = JsonLine(RecordJson(record));
  // Drops JsonLine's final character, so the column holds only the JSON text that Oldest parses
  // back.
  json.pop_back();
  insert.Bind(1, server_);
  insert.Bind(2, record.attempt_id);
  insert.Bind(3, json);
  if (insert.Step() == SQLITE_DONE) return true;
  problem = db_->Problem(insert.code());
  return false;
}

bool RecordSpool::Oldest(std::size_t limit, std::vector<Entry>& entries, std::string& problem) {
  entries.clear();
  SqliteStatement select(db_->handle(),
                         "SELECT sequence, record FROM spool WHERE server = ?1 ORDER BY sequence LIMIT ?2");
  if (!select.prepared()) {
    problem = db_->Problem(select.code());
    return false;
  }
  select.Bind(1, server_);
  select.Bind(2, static_cast<std::int64_t>(limit));
  int code = select.Step();
  for (; code == SQLITE_ROW; code = select.Step()) {
    // Parsing without exceptions gives a discarded value for bad text, and RecordFromJson then
    // refuses it.
    const Json json = Json::parse(select.Text(1), nullptr, false);
    std::string why;
    std::optional<DeviceRecord> record = RecordFromJson(json, why);
    // The spool is this program's own file; a row that does not read back is said, not sent.
    if (!record) {
      // The first row that fails ends the read with false; rows before it stay in entries.
      problem = "a record in the spool does not read back (" + why + ")";
      return false;
    }
    entries.push_back({select.Integer(0), std::move(*record)});
  }
  // SQLITE_DONE after the rows means the whole batch was read; any other code is an error.
  if (code == SQLITE_DONE) return true;
  problem = db_->Problem(code);
  return false;
}

bool RecordSpool::Remove(std::int64_t up_to, std::string& problem) {
  // Removes every row for this server through up_to, including any older than the batch just read.
  SqliteStatement remove(db_->handle(), "DELETE FROM spool WHERE server = ?1 AND sequence <= ?2");
  if (!remove.prepared()) {
    problem = db_->Problem(remove.code());
    return false;
  }
  remove.Bind(1, server_);
  remove.Bind(2, up_to);
  if (remove.Step() == SQLITE_DONE) return true;
  problem = db_->Problem(remove.code());
  return false;
}

bool RecordSpool::Count(std::size_t& count, std::string& problem) {
  SqliteStatement select(db_->handle(), "SELECT count(*) FROM spool WHERE server = ?1");
  if (!select.prepared()) {
    problem = db_->Problem(select.code());
    return false;
  }
  select.Bind(1, server_);
  if (select.Step() != SQLITE_ROW) {
    problem = db_->Problem(select.code());
    return false;
  }
  // count(*) always yields exactly one row, so anything other than a row is an error.
  count = static_cast<std::size_t>(select.Integer(0));
  return true;
}

std::string DefaultSpoolPath() {
  if (const char* state = std::getenv("STATE_DIRECTORY"); state != nullptr && *state != '\0') {
    // systemd may give several, separated by colons: the first is the service's own.
    const std::string first = std::string(state).substr(0, std::string(state).find(':'));
    return (std::filesystem::path(first) / "spool.sqlite").string();
  }
  // XDG_STATE_HOME counts only when it is an absolute path; a relative one falls through to HOME.
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/')
    return (std::filesystem::path(xdg) / "vobisk" / "spool.sqlite").string();
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return (std::filesystem::path(home) / ".local" / "state" / "vobisk" / "spool.sqlite").string();
  // Empty when no variable gives a place.
  return {};
}

}  // namespace vobisk
