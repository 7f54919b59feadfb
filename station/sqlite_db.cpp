/*
 * Wraps one SQLite connection. Open checks the path and opens it in serialized mode with a busy
 * handler, then reads the schema version and sets WAL and full sync. Exec, WriteTransaction and
 * UserVersion run on that connection, and Problem turns a failing result code into words. The busy
 * handler keeps its state in wait_, one LockWait per lock wait, tied to the stop request given to
 * Open.
 */
#include "station/sqlite_db.h"

#include <filesystem>
#include <system_error>

namespace vobisk {

std::unique_ptr<SqliteDb> SqliteDb::Open(const std::string& path, bool create, const Interrupt& stop,
                                         std::string& problem) {
  std::error_code error;
  // The error_code form does not throw: a path that cannot be looked at gives a status that does
  // not exist, so it goes on to the create check.
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    problem = std::filesystem::is_directory(status) ? "a folder, not a database file" : "not a regular file";
    return nullptr;
  }
  if (!std::filesystem::exists(status) && !create) {
    problem = "no such file";
    return nullptr;
  }
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_FULLMUTEX;
  const int code = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  // Wrapped before the code is checked, so that the destructor releases the handle on every path
  // and Problem can ask the connection for its message.
  std::unique_ptr<SqliteDb> opened(new SqliteDb(db, stop));
  if (code != SQLITE_OK) {
    problem = opened->Problem(code);
    return nullptr;
  }
  // With extended codes on, Problem masks the low byte to find the primary code.
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_handler(db, &SqliteDb::Busy, opened.get());
  // The file is read here for the first time: one that is no database says so now.
  if (!opened->UserVersion(problem) || !opened->Exec("PRAGMA journal_mode=WAL", problem) ||
      !opened->Exec("PRAGMA synchronous=FULL", problem))
    return nullptr;
  return opened;
}

SqliteDb::SqliteDb(sqlite3* db, const Interrupt& stop) : db_(db), stop_(stop) {}

SqliteDb::~SqliteDb() { sqlite3_close_v2(db_); }

int SqliteDb::Busy(void* self, int count) {
  auto* db = static_cast<SqliteDb*>(self);
  // A count of 0 starts a new busy wait, so each wait gets a fresh LockWait. Returning 1 makes
  // SQLite try again; returning 0 makes the statement fail with SQLITE_BUSY.
  if (count == 0) db->wait_.emplace(db->stop_);
  return db->wait_->Again() ? 1 : 0;
}

bool SqliteDb::Exec(const char* sql, std::string& problem) {
  const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (code == SQLITE_OK) return true;
  problem = Problem(code);
  return false;
}

bool SqliteDb::WriteTransaction(const std::function<bool(std::string& problem)>& work, std::string& problem) {
  if (!Exec("BEGIN IMMEDIATE", problem)) return false;
  // work runs only once BEGIN IMMEDIATE has succeeded; a failed BEGIN returns without a ROLLBACK.
  if (work(problem) && Exec("COMMIT", problem)) return true;
  // The rollback's own error is dropped, so `problem` keeps the first reason.
  std::string ignored;
  Exec("ROLLBACK", ignored);
  return false;
}

std::optional<int> SqliteDb::UserVersion(std::string& problem) {
  sqlite3_stmt* statement = nullptr;
  int code = sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &statement, nullptr);
  std::optional<int> version;
  // The step runs only when preparing worked, and `code` holds the first failing result. A version
  // exists only when a row came back.
  if (code == SQLITE_OK) code = sqlite3_step(statement);
  if (code == SQLITE_ROW) version = sqlite3_column_int(statement, 0);
  sqlite3_finalize(statement);
  if (!version) problem = Problem(code);
  return version;
}

std::string SqliteDb::Problem(int code) const {
  // Extended codes carry their primary code in the low byte, so SQLITE_BUSY_SNAPSHOT & 0xFF lands
  // on SQLITE_BUSY.
  switch (code & 0xFF) {
    case SQLITE_NOTADB: return "not an SQLite database";
    case SQLITE_CORRUPT: return "the database is damaged (sqlite3 FILE 'PRAGMA integrity_check' says where)";
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "another program held the database for too long";
    case SQLITE_FULL: return "the disk is full";
    case SQLITE_READONLY: return "the database cannot be written here (read-only)";
    case SQLITE_PERM:
    case SQLITE_AUTH: return "permission denied";
    case SQLITE_CANTOPEN: return "cannot open the database (does its folder exist, may it be written?)";
    case SQLITE_IOERR: return "the disk failed to read or write it";
    default: break;
  }
  // A code not worded above falls back to the connection's last message, or to the library's text
  // for the code when there is no connection or no message.
  const char* message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
  return message != nullptr ? message : sqlite3_errstr(code);
}

}  // namespace vobisk
