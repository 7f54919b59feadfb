#pragma once

#include <chrono>

namespace vobisk {

// Where the serial layer and the transfer read the time: the steady clock in the programs, a
// test's own clock where time-outs are to be tested without waiting for them.
class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual time_point Now() const = 0;

 protected:
  ~Clock() = default;
};

// std::chrono::steady_clock behind the interface.
const Clock& SteadyClock();

}  // namespace vobisk
