#pragma once

#include <chrono>

#include "serial/interrupt.h"

namespace vobisk {

// How long a record waits at most for another program's lock on the file, and once a stop was
// asked for, how much longer at most.
inline constexpr std::chrono::milliseconds kLongestLockWait{5000};
inline constexpr std::chrono::milliseconds kLockWaitAfterStop{200};

// The wait for another program's lock: tried again every few milliseconds, for kLongestLockWait
// at most, and for kLockWaitAfterStop at most once the stop request came.
class LockWait {
 public:
  explicit LockWait(const Interrupt& stop);
  // After a try that did not get the lock: sleeps a moment and says whether to try again.
  bool Again();

 private:
  using Clock = std::chrono::steady_clock;
  const Interrupt& stop_;
  Clock::time_point give_up_;
  bool stop_seen_ = false;
};

// Why a record was not written when the wait ran out.
inline constexpr const char* kLockHeldTooLong = "another program held the log's lock for too long";

}  // namespace vobisk
