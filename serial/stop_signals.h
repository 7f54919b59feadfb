#pragma once

#include "serial/interrupt.h"

namespace vobisk {

// Routes the process's requests to stop to an interrupt: SIGINT, SIGTERM and SIGHUP on Linux;
// Ctrl-C, Ctrl-Break and the closing of the console on Windows. The handler only notes the
// signal and triggers the interrupt; the program stops where its waits end, closing its ports.
// SIGPIPE is ignored: output that nobody reads any more is dropped and the run goes on.
// The interrupt keeps the first signal's number (Interrupt::Signal; on Windows the number a POSIX
// shell would report: Ctrl-C 2, closing 1, others 15). It must outlive the program's last wait;
// call once, early in main.
void RouteStopSignals(Interrupt& interrupt);

}  // namespace vobisk
