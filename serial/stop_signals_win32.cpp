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

// The handler's only way to the interrupt.
std::atomic<Interrupt*> routed{nullptr};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  int signal = kTerminate;
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) signal = kInterruptSignal;
  if (event == CTRL_CLOSE_EVENT) signal = kHangUp;
  if (Interrupt* interrupt = routed.load()) interrupt->Trigger(signal);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) ::Sleep(kGraceOnCloseMs);
  return TRUE;
}

}  // namespace

void RouteStopSignals(Interrupt& interrupt) {
  routed.store(&interrupt);
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace vobisk
