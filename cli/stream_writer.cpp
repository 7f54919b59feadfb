/*
 * A writing thread, started by the constructor, takes entries from the front of the queue and
 * writes each with the lock released, so Put and PutLatest only append or replace under the mutex
 * and never wait for the descriptor. Drain waits on the same condition variable until the queue is
 * empty and no write is under way. A failed write empties the queue and makes every later put
 * return at once.
 */
#include "cli/stream_writer.h"

#include <algorithm>

namespace vobisk::cli {

StreamWriter::StreamWriter(int fd, std::size_t bound_bytes)
    : fd_(fd), bound_bytes_(bound_bytes), thread_([this] { Run(); }) {}

StreamWriter::~StreamWriter() {
  {
    const std::lock_guard lock(mutex_);
    // Run leaves only once the queue is empty, so the join below waits until everything still
    // queued has been written or a write has failed.
    closing_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void StreamWriter::Put(std::string text) {
  {
    const std::lock_guard lock(mutex_);
    if (failed_) return;
    waiting_bytes_ += text.size();
    waiting_.push_back({{}, std::move(text)});
  }
  changed_.notify_all();
}

void StreamWriter::PutLatest(const std::string& key, std::string text) {
  {
    const std::lock_guard lock(mutex_);
    if (failed_) return;
    // The waiting text of the same key is replaced, unless text that must be written follows it:
    // the latest must not overtake it (a redrawn view relies on the one before it).
    const auto same = std::find_if(waiting_.rbegin(), waiting_.rend(), [&](const Entry& e) { return e.key == key; });
    // Looks at the entries queued after `same`: with [live A, B] a new live C is appended behind
    // B, while with [B, live A] C replaces A in place.
    const bool overtakes =
        same != waiting_.rend() && std::any_of(waiting_.rbegin(), same, [](const Entry& e) { return e.key.empty(); });
    if (same != waiting_.rend() && !overtakes) {
      waiting_bytes_ = waiting_bytes_ - same->text.size() + text.size();
      same->text = std::move(text);
      ++dropped_;
      return;
    }
    // Only keyed text is bounded: Put never drops, so a queue of unkeyed text can grow past
    // bound_bytes_.
    if (waiting_bytes_ + text.size() > bound_bytes_) {
      ++dropped_;
      return;
    }
    waiting_bytes_ += text.size();
    waiting_.push_back({key, std::move(text)});
  }
  changed_.notify_all();
}

void StreamWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
    if (waiting_.empty()) return;
    Entry entry = std::move(waiting_.front());
    waiting_.pop_front();
    waiting_bytes_ -= entry.text.size();
    // Set while the entry is out of the queue but not yet written, so Drain does not take the
    // empty queue for done in the middle of a write.
    writing_ = true;
    lock.unlock();
    const bool written = WriteAll(fd_, entry.text);
    lock.lock();
    writing_ = false;
    if (!written) {
      failed_ = true;
      waiting_.clear();
      waiting_bytes_ = 0;
    }
    changed_.notify_all();
  }
}

bool StreamWriter::Drain(const Interrupt& stop, std::chrono::milliseconds grace) {
  constexpr std::chrono::milliseconds kLookAtStop{20};
  std::unique_lock lock(mutex_);
  const auto done = [this] { return waiting_.empty() && !writing_; };
  while (!done()) {
    // After the stop, one last wait of at most `grace`; before it, the stop is looked at every 20
    // ms.
    if (stop.Triggered()) return changed_.wait_for(lock, grace, done);
    changed_.wait_for(lock, kLookAtStop, done);
  }
  return true;
}

bool StreamWriter::Failed() const {
  const std::lock_guard lock(mutex_);
  return failed_;
}

std::size_t StreamWriter::Dropped() const {
  const std::lock_guard lock(mutex_);
  return dropped_;
}

}  // namespace vobisk::cli
