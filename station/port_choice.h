#pragma once

#include <string>
#include <vector>

#include "ports/port_usage.h"
#include "serial/com_port.h"
#include "station/run_events.h"
#include "station/station_options.h"

namespace vobisk {

struct PortChoice {
  std::vector<PortLabel> ports;       // in the order they are worked on and reported
  std::vector<LeftOutPort> left_out;  // what an automatic choice did not take, and why
  std::string problem;                // a usage error when there is nothing sensible to choose
  bool interrupted = false;           // a stop request ended the choice
};

// The ports to update: the ones given with -p (no port twice, also under another name: a port on
// another machine is the same when the two hosts share an address, looked up within the open
// time-out unless the stop comes first), every
// port that opens with --all, otherwise the one port that opens. An automatic choice never takes
// the system console or a login line, and names every port it leaves out. No port, or several
// without -p or --all, is a problem: the tool never guesses.
PortChoice ChoosePorts(const StationOptions& options, TComPort& probe, const PortUsage& usage,
                       const Interrupt* stop = nullptr);

}  // namespace vobisk
