#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "serial/interrupt.h"
#include "station/postgres_records.h"
#include "station/record_sink.h"
#include "station/record_spool.h"

namespace vobisk {

// --log postgresql://...: a station never waits for the server and never loses a record. Each
// record is committed to the spool on the station's own disk (Keep), then a thread of its own
// sends what waits, oldest first, in batches; a batch leaves the spool only once the server has
// committed it, and the server keeps a record sent twice once (its attempt id). While the server
// is away the spool grows and the thread tries again (after 1 s, doubling up to 30 s); what a run
// leaves behind is sent by the next one that logs to the same server through the same spool.
class SpooledRecords final : public RecordSink {
 public:
  // Opens the spool and starts sending. The server is tried once here, for a few seconds: when
  // it cannot be reached `warning` says so and the spool takes over; a server whose records have
  // a newer schema, or a table "records" not of this program, is refused (none, with why), as is
  // a spool that cannot be opened.
  static std::unique_ptr<SpooledRecords> Open(const std::string& uri, const std::string& spool_path,
                                              std::string& problem, std::string& warning);
  ~SpooledRecords() override;

  bool Keep(const DeviceRecord& record, std::string& problem) override;
  std::optional<std::size_t> Pending() const override { return pending_.load(); }
  void Settle(std::chrono::milliseconds limit) override;

 private:
  explicit SpooledRecords(std::string uri);
  void Send();
  void Recount();

  const std::string uri_;
  // Declared before the spool and the server, which hold references to them: the spool's waits
  // for its lock are never cut short (a record is kept whole), the server's end when this closes.
  const Interrupt never_;
  Interrupt closing_;
  std::unique_ptr<RecordSpool> spool_;
  std::unique_ptr<PostgresRecords> server_;  // the sender's own
  std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;
  bool added_ = false;
  bool away_ = false;  // the last try to send failed; the thread waits before the next
  std::mutex count_mutex_;
  std::atomic<std::size_t> pending_{0};
  std::thread sender_;
};

}  // namespace vobisk
