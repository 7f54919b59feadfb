/*
 * Computes how long a POSIX read or write may still wait. ReadDeadline fixes the total end at
 * construction and, after BytesArrived, also a gap end, taking the earlier of the two; WriteStall
 * counts 2T from the last progress.
 */
#include "serial/read_deadline.h"

#include <algorithm>

namespace vobisk {

namespace {
// T*n+T can reach 2^64 ms; anything past a few years is as good as no end and must not
// overflow the clock's representation.
constexpr std::uint64_t kLongestTotalMs = std::uint64_t{1} << 40;
}  // namespace

ReadDeadline::ReadDeadline(std::uint32_t timeout_ms, std::uint32_t count, TimePoint start) : timeout_ms_(timeout_ms) {
  const std::uint64_t total_ms =
      std::min<std::uint64_t>(std::uint64_t{timeout_ms} * (std::uint64_t{count} + 1), kLongestTotalMs);
  total_end_ = start + std::chrono::milliseconds(total_ms);
}

void ReadDeadline::BytesArrived(TimePoint when) { last_arrival_ = when; }

std::optional<std::chrono::microseconds> ReadDeadline::Remaining(TimePoint now) const {
  if (timeout_ms_ == 0) return std::nullopt;
  TimePoint end = total_end_;
  // Example: T = 100 and n = 10 give a total end at 1100 ms; bytes arriving at 300 ms move the end
  // to 400 ms.
  if (last_arrival_) end = std::min(end, *last_arrival_ + std::chrono::milliseconds(timeout_ms_));
  if (now >= end) return std::chrono::microseconds::zero();
  // Rounded up, so a sub-microsecond rest waits 1 µs rather than reading as zero.
  return std::chrono::ceil<std::chrono::microseconds>(end - now);
}

std::optional<std::chrono::microseconds> WriteStall::Remaining(TimePoint now) const {
  if (timeout_ms_ == 0) return std::nullopt;
  const TimePoint end = last_progress_ + std::chrono::milliseconds(std::uint64_t{timeout_ms_} * 2);
  if (now >= end) return std::chrono::microseconds::zero();
  return std::chrono::ceil<std::chrono::microseconds>(end - now);
}

}  // namespace vobisk
