#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "serial/interrupt.h"
#include "station/device_record.h"
#include "station/sqlite_db.h"

namespace vobisk {

// The spool of records on their way to a server (--spool PATH): an SQLite file on the station's
// own disk where each record is committed (synchronous=FULL) before anything else happens to it,
// and stays until the server has it. Records are kept per server (the URI without its password),
// in the order they came; several programs may share a spool.
class RecordSpool {
 public:
  static constexpr int kSchemaVersion = 1;

  struct Entry {
    std::int64_t sequence = 0;
    DeviceRecord record;
  };

  // Opens (making the file, its folder and its schema when missing) the spool for `server`;
  // none, with why, when it cannot be, is no SQLite file, or has a newer schema.
  static std::unique_ptr<RecordSpool> Open(const std::string& path, const std::string& server, const Interrupt& stop,
                                           std::string& problem);

  // Commits a record to the spool.
  bool Add(const DeviceRecord& record, std::string& problem);
  // The oldest `limit` records waiting for this server.
  bool Oldest(std::size_t limit, std::vector<Entry>& entries, std::string& problem);
  // The server has them: they go (up to and including `sequence`).
  bool Remove(std::int64_t up_to, std::string& problem);
  // How many wait for this server.
  bool Count(std::size_t& count, std::string& problem);

 private:
  RecordSpool(std::unique_ptr<SqliteDb> db, std::string server);

  std::unique_ptr<SqliteDb> db_;
  const std::string server_;
};

// The spool's place when --spool is not given: $STATE_DIRECTORY/spool.sqlite for a service
// (systemd's StateDirectory=), else $XDG_STATE_HOME/vobisk/spool.sqlite, else
// ~/.local/state/vobisk/spool.sqlite; empty when there is no home to put it in.
std::string DefaultSpoolPath();

}  // namespace vobisk
