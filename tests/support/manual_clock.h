#pragma once

#include <atomic>
#include <chrono>

#include "serial/clock.h"

namespace vobisk::test {

// A clock that stands still until the test moves it.
class ManualClock final : public Clock {
 public:
  time_point Now() const override { return kStart + std::chrono::milliseconds(elapsed_ms_.load()); }
  void Advance(std::chrono::milliseconds by) { elapsed_ms_ += by.count(); }

 private:
  static constexpr time_point kStart{std::chrono::hours(1000)};
  std::atomic<long long> elapsed_ms_{0};
};

}  // namespace vobisk::test
