#pragma once

#include <atomic>
#include <chrono>

#include "serial/clock.h"

namespace vobisk::test {

// A clock that moves on by `step` each time it is read, from an arbitrary start: a time-out runs
// out after a known number of readings, however loaded the machine is.
class SteppingClock final : public Clock {
 public:
  explicit SteppingClock(std::chrono::milliseconds step) : step_(step) {}

  time_point Now() const override { return kStart + step_ * (readings_.fetch_add(1) + 1); }
  // How far it has moved so far.
  std::chrono::milliseconds Elapsed() const { return step_ * readings_.load(); }

 private:
  static constexpr time_point kStart{std::chrono::hours(1000)};
  const std::chrono::milliseconds step_;
  mutable std::atomic<long> readings_{0};
};

}  // namespace vobisk::test
