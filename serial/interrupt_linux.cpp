/*
 * Gives the Linux Interrupt a non-blocking eventfd: Trigger sets the flag and adds one to its
 * counter, leaving it readable from then on, so any poll that includes WaitHandle wakes at once.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "serial/interrupt.h"

namespace vobisk {

namespace {
int Fd(std::uintptr_t handle) { return static_cast<int>(handle); }
}  // namespace

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "Trigger() runs in signal handlers");

Interrupt::Interrupt() {
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) std::abort();  // out of descriptors at start-up: nothing sensible is left to do
  handle_ = static_cast<std::uintptr_t>(fd);
}

Interrupt::~Interrupt() { ::close(Fd(handle_)); }

void Interrupt::Trigger(int signal) noexcept {
  const int saved = errno;  // a signal handler must leave errno as it found it
  // Only the first Trigger sees false from the exchange, so later calls keep its signal.
  if (!triggered_.exchange(true)) signal_.store(signal);
  const std::uint64_t one = 1;
  (void)!::write(Fd(handle_), &one, sizeof one);
  errno = saved;
}

bool Interrupt::SleepFor(std::chrono::milliseconds duration) const {
  const auto end = std::chrono::steady_clock::now() + duration;
  for (;;) {
    if (Triggered()) return true;
    // Rounded up, so 0.4 ms left polls for 1 ms rather than spinning on zero; a wake-up without a
    // trigger just loops.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{Fd(handle_), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
}

}  // namespace vobisk
