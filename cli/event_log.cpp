/*
 * Add splits text into lines, gives each non-empty line the next number, and marks the run ended
 * at an "end" event. It trims the backlog and wakes any viewer blocked in After, which returns
 * once a newer event exists or Close is called.
 */
#include "cli/event_log.h"

namespace vobisk::cli {

void EventLog::Add(std::string lines) {
  {
    const std::lock_guard lock(mutex_);
    // Empty lines are skipped, and a last line without a newline still counts.
    for (std::size_t start = 0; start < lines.size();) {
      std::size_t end = lines.find('\n', start);
      if (end == std::string::npos) end = lines.size();
      if (end > start) {
        events_.push_back({++last_, lines.substr(start, end - start)});
        if (events_.back().json.rfind(R"({"event":"end")", 0) == 0) ended_ = true;
      }
      start = end + 1;
    }
    while (events_.size() > kBacklog) events_.pop_front();
  }
  added_.notify_all();
}

std::vector<EventLog::Event> EventLog::After(std::uint64_t id, std::chrono::milliseconds limit, bool& missed) {
  std::unique_lock lock(mutex_);
  added_.wait_for(lock, limit, [&] { return closed_ || last_ > id; });
  // The oldest kept id leaves a gap. For example, asking after 5 with 8 at the front means 6 and 7
  // are gone.
  missed = !events_.empty() && events_.front().id > id + 1;
  std::vector<Event> after;
  for (const Event& event : events_)
    if (event.id > id) after.push_back(event);
  return after;
}

std::uint64_t EventLog::Last() const {
  const std::lock_guard lock(mutex_);
  return last_;
}

bool EventLog::Ended() const {
  const std::lock_guard lock(mutex_);
  return ended_;
}

void EventLog::Close() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
  }
  added_.notify_all();
}

}  // namespace vobisk::cli
