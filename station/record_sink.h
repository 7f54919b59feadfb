#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "station/device_record.h"

namespace vobisk {

// Where a run's records are kept (a JSON Lines file, an SQLite database, a spool on the way to a
// PostgreSQL server). Any thread may keep a record; each is durable before Keep returns.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // Keeps one record; false, with why, when it could not be made durable.
  virtual bool Keep(const DeviceRecord& record, std::string& problem) = 0;
  // How many kept records still wait to reach their store (a server that is away); none for a
  // store that takes them at once.
  virtual std::optional<std::size_t> Pending() const { return std::nullopt; }
  // The run is over: what still waits gets up to `limit` to go (it stays kept if not).
  virtual void Settle(std::chrono::milliseconds /*limit*/) {}
};

}  // namespace vobisk
