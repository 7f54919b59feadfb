#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace vobisk {

// The read time-out rule, for a read of n bytes with time-out T milliseconds:
//   1. the read succeeds as soon as n bytes have arrived;
//   2. it ends early when T*n + T ms have passed since it began;
//   3. once a byte has arrived, it also ends early when more than T ms pass without the next;
//   4. with T = 0 nothing ends it early.
// An early end hands over what came so far; the caller then reports failure.
// Windows applies this rule itself (COMMTIMEOUTS); the POSIX backend keeps it with this class.
class ReadDeadline {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  ReadDeadline(std::uint32_t timeout_ms, std::uint32_t count, TimePoint start);

  // Bytes arrived at `when`; from now on the gap to the next byte counts.
  void BytesArrived(TimePoint when);

  // How long the read may still wait at `now`: no value means without limit; zero means the
  // read ends now.
  std::optional<std::chrono::microseconds> Remaining(TimePoint now) const;

 private:
  std::uint32_t timeout_ms_;
  TimePoint total_end_;
  std::optional<TimePoint> last_arrival_;
};

// The write time-out rule, with the same T: a write ends early when it could not hand a byte on
// for T*1+T ms (a device that stopped reading); with T = 0 it waits as long as it takes.
// Windows cannot say "no progress": its driver bounds the whole write instead (see the Win32
// port), long enough for the largest packet at the line's rate.
class WriteStall {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  WriteStall(std::uint32_t timeout_ms, TimePoint start) : timeout_ms_(timeout_ms), last_progress_(start) {}

  void BytesWent(TimePoint when) { last_progress_ = when; }

  // How long the write may still wait for room at `now`: no value means without limit; zero
  // means it ends now.
  std::optional<std::chrono::microseconds> Remaining(TimePoint now) const;

 private:
  std::uint32_t timeout_ms_;
  TimePoint last_progress_;
};

}  // namespace vobisk
