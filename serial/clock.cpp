/*
 * Supplies one process-wide steady clock, made on first use and returned by reference.
 */
#include "serial/clock.h"

namespace vobisk {

namespace {
class Steady final : public Clock {
 public:
  time_point Now() const override { return std::chrono::steady_clock::now(); }
};
}  // namespace

const Clock& SteadyClock() {
  static const Steady clock;
  return clock;
}

}  // namespace vobisk
