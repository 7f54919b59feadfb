#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "cli/output_sink.h"

namespace vobisk::cli {

// The run's JSON events for the station's page: what a JSON reporter puts out (one line each) is
// kept with a sequence number in a bounded backlog, for the page's viewers to read at their own
// pace. Putting never waits for a viewer; a viewer that falls behind the backlog gets a fresh
// snapshot instead of what it missed.
class EventLog final : public OutputSink {
 public:
  static constexpr std::size_t kBacklog = 2000;

  struct Event {
    std::uint64_t id = 0;
    std::string json;  // one line, without its end
  };

  // OutputSink: every line an event; standard error is not the page's.
  void Out(std::string text) override { Add(std::move(text)); }
  void Err(std::string) override {}
  void OutLatest(const std::string&, std::string text) override { Add(std::move(text)); }

  // The events after `id`, waiting at most `limit` for one to come. `missed`: the backlog no
  // longer holds all of them.
  std::vector<Event> After(std::uint64_t id, std::chrono::milliseconds limit, bool& missed);
  std::uint64_t Last() const;
  // Whether the run has ended (its last event, "end", is in).
  bool Ended() const;
  // No more waiting: a viewer waiting in After() returns at once (the page is closing).
  void Close();

 private:
  void Add(std::string lines);

  mutable std::mutex mutex_;
  std::condition_variable added_;
  std::deque<Event> events_;
  std::uint64_t last_ = 0;
  bool ended_ = false;
  bool closed_ = false;
};

}  // namespace vobisk::cli
