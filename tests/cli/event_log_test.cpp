#include "cli/event_log.h"

#include <gtest/gtest.h>

#include <thread>

namespace vobisk::cli {
namespace {

using namespace std::chrono_literals;

// A viewer reads what came after what it had; one that fell behind the backlog is told so.
TEST(EventLog, AViewerReadsWhatItMissedWhileTheBacklogHoldsIt) {
  EventLog log;
  log.Out("{\"event\":\"start\"}\n{\"event\":\"stage\"}\n");
  log.OutLatest("progress 0", "{\"event\":\"progress\"}\n");
  bool missed = true;
  std::vector<EventLog::Event> events = log.After(1, 0ms, missed);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_FALSE(missed);
  EXPECT_EQ(events[0].id, 2u);
  EXPECT_EQ(events[1].json, "{\"event\":\"progress\"}");
  EXPECT_FALSE(log.Ended());

  for (std::size_t n = 0; n < EventLog::kBacklog; ++n) log.Out("{\"event\":\"progress\"}\n");
  events = log.After(1, 0ms, missed);
  EXPECT_TRUE(missed) << "the backlog no longer holds event 2";
  EXPECT_EQ(events.size(), EventLog::kBacklog);
  log.Out("{\"event\":\"end\",\"exit_code\":0}\n");
  EXPECT_TRUE(log.Ended());
  EXPECT_EQ(log.Last(), EventLog::kBacklog + 4);
}

// A waiting viewer wakes for the next event, and at once when the page closes.
TEST(EventLog, AWaitingViewerWakesForAnEventAndOnClosing) {
  EventLog log;
  bool missed = false;
  std::thread adder([&] { log.Out("{\"event\":\"appeared\"}\n"); });
  EXPECT_EQ(log.After(0, 60s, missed).size(), 1u);
  adder.join();
  std::thread closer([&] { log.Close(); });
  EXPECT_TRUE(log.After(1, 60s, missed).empty());
  closer.join();
}

}  // namespace
}  // namespace vobisk::cli
