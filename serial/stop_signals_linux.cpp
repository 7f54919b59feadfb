/*
 * Installs one handler for SIGINT, SIGTERM and SIGHUP that triggers the interrupt reached through
 * an atomic pointer, and ignores SIGPIPE.
 */
#include <signal.h>

#include <atomic>

#include "serial/stop_signals.h"

namespace vobisk {

namespace {

// The handler's only way to the interrupt.
std::atomic<Interrupt*> routed{nullptr};

void OnStopSignal(int signal) {
  if (Interrupt* interrupt = routed.load()) interrupt->Trigger(signal);
}

}  // namespace

void RouteStopSignals(Interrupt& interrupt) {
  routed.store(&interrupt);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // With SA_RESTART, system calls cut by these signals resume where the kernel allows, instead of
  // failing with EINTR.
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace vobisk
