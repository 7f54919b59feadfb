#include <signal.h>

#include <atomic>

#include "serial/stop_signals.h"

namespace vobisk {

namespace {

std::atomic<Interrupt*> routed{nullptr};
std::atomic<int> first_signal{0};

void OnStopSignal(int signal) {
  int none = 0;
  first_signal.compare_exchange_strong(none, signal);
  if (Interrupt* interrupt = routed.load()) interrupt->Trigger();
}

}  // namespace

void RouteStopSignals(Interrupt& interrupt) {
  routed.store(&interrupt);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

int StopSignal() { return first_signal.load(); }

}  // namespace vobisk
