#pragma once

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "serial/interrupt.h"
#include "station/lock_wait.h"

namespace vobisk {

// An SQLite database file (Debian's libsqlite3), for records and the spool: opened only when the
// path names a regular file or nothing (a FIFO or a device would block the program), in WAL mode
// with synchronous=FULL (a commit is on the disk when it returns). Another program's write lock
// is waited for as a log's lock is (LockWait: 5 s at most, 0.2 s once a stop came); a wait that
// runs out is said in words, never as "database is locked". The codes of the library are put into
// words in one place (Problem).
class SqliteDb {
 public:
  // Opens the database, making the file when `create`; none, with why, when it cannot be.
  static std::unique_ptr<SqliteDb> Open(const std::string& path, bool create, const Interrupt& stop,
                                        std::string& problem);
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  // Runs SQL without results; false, with why, when it fails.
  bool Exec(const char* sql, std::string& problem);
  // Runs `work` in a transaction under the write lock, taken at its start (a read lock that had to
  // grow into a write lock could not wait for it): committed when `work` says so, else rolled
  // back, and rolled back too when the commit fails, so that the database is never left inside a
  // transaction. False, with why, when anything failed.
  bool WriteTransaction(const std::function<bool(std::string& problem)>& work, std::string& problem);
  // PRAGMA user_version: the schema's version (0 for a new database); none, with why, when the
  // file cannot be read as a database (no SQLite file, damaged).
  std::optional<int> UserVersion(std::string& problem);

  // What a result code of the library means here, in words.
  std::string Problem(int code) const;

  sqlite3* handle() const { return db_; }

 private:
  SqliteDb(sqlite3* db, const Interrupt& stop);
  static int Busy(void* self, int count);

  sqlite3* db_;
  const Interrupt& stop_;
  std::optional<LockWait> wait_;
};

}  // namespace vobisk
