/*
 * Converts byte counts to wire time and tracks when the simulated line falls idle.
 */
#include "sim/wire_clock.h"

#include <algorithm>

#include "protocol/device_protocol.h"

namespace vobisk::sim {

WireClock::Clock::duration WireClock::Duration(std::size_t bytes, std::uint32_t baud) {
  if (baud == 0) return {};
  const std::chrono::nanoseconds wire(bytes * std::uint64_t{protocol::kBitsPerByte} * 1'000'000'000ULL / baud);
  return std::chrono::duration_cast<Clock::duration>(wire);
}

WireClock::Clock::time_point WireClock::Receive(Clock::time_point arrived, std::size_t bytes, std::uint32_t baud) {
  // With the wire free at 10 ms, a 5 ms chunk read at 2 ms finishes at 15 ms.
  free_at_ = std::max(arrived, free_at_) + Duration(bytes, baud);
  return free_at_;
}

}  // namespace vobisk::sim
