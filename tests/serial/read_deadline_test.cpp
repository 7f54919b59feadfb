/*
 * Checks the read and write time limits against fixed instants, so no test waits in real time.
 * Without a byte, a read of n bytes with timeout T may take T·n + T. Once a byte has come, the
 * nearer of that total and T after the byte applies. A write ends after 2T without progress,
 * counted again from each progress. T = 0 means no limit, and an expired limit reads as zero.
 */
#include "serial/read_deadline.h"

#include <gtest/gtest.h>

#include <optional>

namespace vobisk {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Times are offsets in ms from one shared start instant.
struct Case {
  const char* what;
  std::uint32_t timeout_ms;
  std::uint32_t count;
  std::optional<int> byte_at_ms;  // when the last byte arrived, if one did
  int now_ms;
  std::optional<int> remaining_ms;  // no value: no limit
};

TEST(ReadDeadline, FollowsTheTimeoutRule) {
  // Traced rows: T=10, n=5 gives 50 + 10 = 60. T=100, n=5 with a byte at 50 gives a gap limit of
  // 150, so 150 − 60 = 90. With n=2 the total of 300 is nearer than 350: 300 − 260 = 40. A byte at
  // 50 checked at 151 is one ms past, which gives 0, not a negative value.
  const Case cases[] = {
      {"one byte, T=2000: 4000 ms in all", 2000, 1, std::nullopt, 0, 4000},
      {"one byte, T=2000, at the end", 2000, 1, std::nullopt, 4000, 0},
      {"one byte, T=4000: 8000 ms in all", 4000, 1, std::nullopt, 1000, 7000},
      {"drain read, T=1: 2 ms", 1, 1, std::nullopt, 0, 2},
      {"n bytes: T*n+T", 10, 5, std::nullopt, 0, 60},
      {"a byte came: the gap rule is nearer", 100, 5, 50, 60, 90},
      {"gap exceeded", 100, 5, 50, 151, 0},
      {"total nearer than the gap", 100, 2, 250, 260, 40},
      {"T=0 waits without limit", 0, 1, std::nullopt, 1000000, std::nullopt},
      {"T=0 after a byte too", 0, 3, 10, 1000000, std::nullopt},
      {"huge T*n does not wrap", 0xFFFFFFFFu, 0xFFFFFFFFu, std::nullopt, 0, -1},
  };
  const Clock::time_point start = Clock::now();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadDeadline deadline(c.timeout_ms, c.count, start);
    if (c.byte_at_ms) deadline.BytesArrived(start + milliseconds(*c.byte_at_ms));
    const auto remaining = deadline.Remaining(start + milliseconds(c.now_ms));
    if (!c.remaining_ms) {
      EXPECT_FALSE(remaining.has_value());
    } else if (*c.remaining_ms < 0) {  // only: far away and positive
      ASSERT_TRUE(remaining.has_value());
      EXPECT_GT(*remaining, std::chrono::hours(24 * 365));
    } else {
      ASSERT_TRUE(remaining.has_value());
      EXPECT_EQ(std::chrono::duration_cast<milliseconds>(*remaining).count(), *c.remaining_ms);
    }
  }
}

TEST(WriteStall, EndsAWriteWithoutProgressAfterTwiceTheTimeout) {
  struct StallCase {
    const char* what;
    std::uint32_t timeout_ms;
    std::optional<int> progress_at_ms;  // when bytes last went out, if they did since the start
    int now_ms;
    std::optional<int> remaining_ms;
  };
  // Traced: progress at 7000 gives 7000 + 2·4000 − 9000 = 6000. Progress at 1000 gives 1000 + 8000
  // − 9000 = 0.
  const StallCase cases[] = {
      {"T=4000: 8000 ms without a byte taken", 4000, std::nullopt, 1000, 7000},
      {"progress starts the count again", 4000, 7000, 9000, 6000},
      {"stalled", 4000, 1000, 9000, 0},
      {"T=0: no limit", 0, std::nullopt, 1000000, std::nullopt},
  };
  const Clock::time_point start = Clock::now();
  for (const StallCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteStall stall(c.timeout_ms, start);
    if (c.progress_at_ms) stall.BytesWent(start + milliseconds(*c.progress_at_ms));
    const auto remaining = stall.Remaining(start + milliseconds(c.now_ms));
    // Presence is compared first, so the expected value is only dereferenced when it exists.
    ASSERT_EQ(remaining.has_value(), c.remaining_ms.has_value());
    if (remaining) {
      EXPECT_EQ(std::chrono::duration_cast<milliseconds>(*remaining).count(), *c.remaining_ms);
    }
  }
}

}  // namespace
}  // namespace vobisk
