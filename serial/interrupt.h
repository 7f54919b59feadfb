#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace vobisk {

// A request to stop, shared by the ports that heed it (see PortWaits). Trigger() may be called
// from a signal handler or any thread: it only sets a lock-free flag and signals a kernel object
// (an eventfd on Linux, an event on Windows). From then on a port that heeds it ends a wait at
// once and refuses further reads and writes with PortError::kInterrupted. It stays triggered.
class Interrupt {
 public:
  Interrupt();
  ~Interrupt();
  Interrupt(const Interrupt&) = delete;
  Interrupt& operator=(const Interrupt&) = delete;

  // signal: the stop signal that asks (SIGINT 2, SIGTERM 15, SIGHUP 1), 0 for none; the first
  // one to ask is kept.
  void Trigger(int signal = 0) noexcept;
  bool Triggered() const noexcept { return triggered_.load(); }
  // The signal of the first Trigger, 0 when there was none (or it named none).
  int Signal() const noexcept { return signal_.load(); }

  // Sleeps for `duration`, or less when triggered; whether it was triggered.
  bool SleepFor(std::chrono::milliseconds duration) const;

  // The kernel object a wait can include: an eventfd (readable once triggered) or an event HANDLE.
  std::uintptr_t WaitHandle() const { return handle_; }

 private:
  std::atomic<bool> triggered_{false};
  std::atomic<int> signal_{0};
  std::uintptr_t handle_;
};

}  // namespace vobisk
