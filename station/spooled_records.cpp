#include "station/spooled_records.h"

#include <algorithm>

#include "station/record_target.h"

namespace vobisk {

namespace {

using namespace std::chrono_literals;

// The first try, before any board is touched, and each later one.
constexpr auto kFirstConnect = 5s;
constexpr auto kConnect = 10s;
// Records sent in one transaction.
constexpr std::size_t kBatch = 100;
// After a failed try: the wait before the next, doubling.
constexpr auto kFirstRetry = 1s;
constexpr auto kLongestRetry = 30s;

}  // namespace

std::unique_ptr<SpooledRecords> SpooledRecords::Open(const std::string& uri, const std::string& spool_path,
                                                     std::string& problem, std::string& warning) {
  if (spool_path.empty()) {
    problem = "no place for the spool: give --spool PATH";
    return nullptr;
  }
  // The object first: the spool and the server keep a reference to its stop requests, which the
  // sender thread goes on using long after this call.
  std::unique_ptr<SpooledRecords> records(new SpooledRecords(uri));
  std::string why;
  records->spool_ = RecordSpool::Open(spool_path, WithoutPassword(uri), records->never_, why);
  if (!records->spool_) {
    problem = "the spool " + spool_path + ": " + why;
    return nullptr;
  }
  bool newer = false;
  records->server_ = PostgresRecords::Connect(uri, true, records->closing_, kFirstConnect, why, &newer);
  if (!records->server_) {
    // A server that answers but cannot take our records is a mistake to mend now; one that is
    // away is what the spool is for.
    if (newer || why.find("not vobisk-flash's") != std::string::npos) {
      problem = why;
      return nullptr;
    }
    warning = "the server cannot be reached now (" + why + "); records wait in the spool " + spool_path +
              " and are sent when it can";
  }
  records->Recount();
  records->sender_ = std::thread([raw = records.get()] { raw->Send(); });
  return records;
}

SpooledRecords::SpooledRecords(std::string uri) : uri_(std::move(uri)) {}

SpooledRecords::~SpooledRecords() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
  }
  closing_.Trigger();
  changed_.notify_all();
  if (sender_.joinable()) sender_.join();
}

bool SpooledRecords::Keep(const DeviceRecord& record, std::string& problem) {
  if (!spool_->Add(record, problem)) return false;
  Recount();
  {
    const std::lock_guard lock(mutex_);
    added_ = true;
  }
  changed_.notify_all();
  return true;
}

void SpooledRecords::Recount() {
  // One count at a time, each stored before the next is taken: the last one stored is the newest.
  const std::lock_guard lock(count_mutex_);
  std::size_t count = 0;
  std::string ignored;
  if (spool_->Count(count, ignored)) pending_ = count;
}

void SpooledRecords::Settle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [this] { return pending_ == 0 || away_ || closed_; });
}

void SpooledRecords::Send() {
  auto retry = std::chrono::milliseconds(kFirstRetry);
  std::vector<RecordSpool::Entry> batch;
  for (;;) {
    std::string problem;
    bool sent_all = false;
    if (!server_ || !server_->Good()) server_ = PostgresRecords::Connect(uri_, true, closing_, kConnect, problem);
    if (server_ && spool_->Oldest(kBatch, batch, problem)) {
      std::vector<DeviceRecord> records;
      for (const RecordSpool::Entry& entry : batch) records.push_back(entry.record);
      if (records.empty()) {
        sent_all = true;
      } else if (server_->Send(records, problem)) {
        // Only now may they leave the spool; a crash before this sends them again, and the
        // server keeps them once.
        spool_->Remove(batch.back().sequence, problem);
        Recount();
        retry = kFirstRetry;
        changed_.notify_all();
        continue;
      } else {
        server_.reset();
      }
    }
    Recount();
    std::unique_lock lock(mutex_);
    away_ = !sent_all;
    changed_.notify_all();
    if (closed_) return;
    if (sent_all) {
      changed_.wait(lock, [this] { return closed_ || added_; });
      added_ = false;
    } else {
      changed_.wait_for(lock, retry, [this] { return closed_; });
      retry = std::min(retry * 2, std::chrono::milliseconds(kLongestRetry));
    }
    if (closed_) return;
    away_ = false;
  }
}

}  // namespace vobisk
