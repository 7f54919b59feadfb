/*
 * Paces retries for a lock with 10 ms sleeps until a deadline.
 */
#include "station/lock_wait.h"

#include <algorithm>
#include <thread>

namespace vobisk {

namespace {
constexpr std::chrono::milliseconds kLookAgain{10};
}  // namespace

LockWait::LockWait(const Interrupt& stop) : stop_(stop), give_up_(Clock::now() + kLongestLockWait) {}

bool LockWait::Again() {
  if (stop_.Triggered() && !stop_seen_) {
    stop_seen_ = true;
    // min never moves the deadline later: a stop at 4.9 s keeps the 5 s deadline, while a stop at
    // 1 s moves it to 1.2 s.
    give_up_ = std::min(give_up_, Clock::now() + kLockWaitAfterStop);
  }
  if (Clock::now() >= give_up_) return false;
  std::this_thread::sleep_for(kLookAgain);
  return true;
}

}  // namespace vobisk
