#include <windows.h>

#include <atomic>

#include "serial/stop_signals.h"

namespace vobisk {

namespace {

// The numbers a POSIX shell would report, so that exit codes read the same on both systems.
constexpr int kHangUp = 1;
constexpr int kInterruptSignal = 2;
constexpr int kTerminate = 15;
// After the console is closed, Windows ends the process once the handler returns: long enough
// for the waits to end and the ports to be closed.
constexpr DWORD kGraceOnCloseMs = 2000;

std::atomic<Interrupt*> routed{nullptr};
std::atomic<int> first_signal{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  int signal = kTerminate;
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) signal = kInterruptSignal;
  if (event == CTRL_CLOSE_EVENT) signal = kHangUp;
  int none = 0;
  first_signal.compare_exchange_strong(none, signal);
  if (Interrupt* interrupt = routed.load()) interrupt->Trigger();
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) ::Sleep(kGraceOnCloseMs);
  return TRUE;
}

}  // namespace

void RouteStopSignals(Interrupt& interrupt) {
  routed.store(&interrupt);
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int StopSignal() { return first_signal.load(); }

}  // namespace vobisk
