#pragma once

#include <atomic>
#include <chrono>

#include "serial/clock.h"

namespace vobisk::test {

// A clock that moves on by `step` each time it is read: a time-out runs out after a known number
// of readings, however loaded the machine is. Made held, it runs with the steady clock until
// Step() is called (a port that is to open on real time first), then steps from there.
class SteppingClock final : public Clock {
 public:
  explicit SteppingClock(std::chrono::milliseconds step, bool held = false) : step_(step), held_(held) {
    if (held) start_ = std::chrono::steady_clock::now();
  }

  time_point Now() const override {
    if (held_.load()) return std::chrono::steady_clock::now();
    return start_ + step_ * (readings_.fetch_add(1) + 1);
  }
  // From now on every reading moves the clock by the step.
  void Step() {
    start_ = std::chrono::steady_clock::now();
    held_ = false;
  }
  // How far it has moved by steps so far.
  std::chrono::milliseconds Elapsed() const { return step_ * readings_.load(); }

 private:
  const std::chrono::milliseconds step_;
  std::atomic<bool> held_;
  time_point start_{std::chrono::hours(1000)};
  mutable std::atomic<long> readings_{0};
};

}  // namespace vobisk::test
