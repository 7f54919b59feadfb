#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "serial/clock.h"
#include "serial/interrupt.h"

namespace vobisk {

// Runs a call that cannot be interrupted (a host name lookup) on a thread of its own and waits
// for it until `give_up` on the clock, or until the interrupt: its result, or none when the wait
// ended first. The thread then finishes on its own and its result is dropped.
template <typename Result>
std::optional<Result> BoundedCall(std::function<Result()> call, const Clock& clock, Clock::time_point give_up,
                                  const Interrupt* interrupt) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Result> result;
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, call = std::move(call)] {
    Result result = call();
    const std::lock_guard lock(shared->mutex);
    shared->result = std::move(result);
    shared->done.notify_all();
  }).detach();
  constexpr std::chrono::milliseconds kLookAgain{20};
  std::unique_lock lock(shared->mutex);
  while (!shared->result) {
    if ((interrupt && interrupt->Triggered()) || clock.Now() >= give_up) return std::nullopt;
    shared->done.wait_for(lock, kLookAgain);
  }
  return std::move(shared->result);
}

}  // namespace vobisk
