/*
 * Gives the Windows Interrupt a manual-reset event: Trigger sets the flag and signals the event,
 * which stays signalled, so SleepFor's wait ends at once.
 */
#include <windows.h>

#include <cstdlib>

#include "serial/interrupt.h"

namespace vobisk {

namespace {
HANDLE Event(std::uintptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
}  // namespace

Interrupt::Interrupt() {
  const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);  // manual reset, not signalled
  if (event == nullptr) std::abort();
  handle_ = reinterpret_cast<std::uintptr_t>(event);
}

Interrupt::~Interrupt() { ::CloseHandle(Event(handle_)); }

void Interrupt::Trigger(int signal) noexcept {
  if (!triggered_.exchange(true)) signal_.store(signal);
  ::SetEvent(Event(handle_));
}

bool Interrupt::SleepFor(std::chrono::milliseconds duration) const {
  if (Triggered()) return true;
  ::WaitForSingleObject(Event(handle_), static_cast<DWORD>(duration.count()));
  return Triggered();
}

}  // namespace vobisk
