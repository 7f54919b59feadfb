#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "serial/interrupt.h"

namespace vobisk::cli {

// Writes text to a descriptor on a thread of its own, so that whoever puts text never waits for
// the reader (a pipe nobody reads, a terminal stopped with Ctrl-S). What waits is kept in order
// and bounded: text that only matters as the latest of its key replaces its waiting predecessor
// (where no text that must be written stands between them) and is dropped past the bound; the
// rest is always kept.
class StreamWriter {
 public:
  explicit StreamWriter(int fd, std::size_t bound_bytes = 1 << 20);
  // Joins the writing thread; call only after Drain said everything was written.
  ~StreamWriter();
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;

  void Put(std::string text);
  void PutLatest(const std::string& key, std::string text);

  // Waits until everything put so far is written; once `stop` is triggered, at most `grace`
  // longer. Whether everything was written.
  bool Drain(const Interrupt& stop, std::chrono::milliseconds grace);

  // A write failed (the disk is full, the reader went away): what came after was dropped.
  bool Failed() const;
  // Texts dropped because the reader fell behind.
  std::size_t Dropped() const;

 private:
  struct Entry {
    std::string key;  // empty: must be written
    std::string text;
  };
  void Run();

  const int fd_;
  const std::size_t bound_bytes_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Entry> waiting_;
  std::size_t waiting_bytes_ = 0;
  bool writing_ = false;
  bool closing_ = false;
  bool failed_ = false;
  std::size_t dropped_ = 0;
  std::thread thread_;
};

// Writes all of text to fd, waiting as long as it takes; false when the descriptor refuses it.
bool WriteAll(int fd, const std::string& text);

}  // namespace vobisk::cli
