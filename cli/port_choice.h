#pragma once

#include <string>
#include <vector>

#include "cli/flash_options.h"
#include "serial/com_port.h"

namespace vobisk::cli {

struct PortChoice {
  std::vector<std::string> ports;  // in the order they are worked on and reported
  std::string problem;             // a usage error when there is nothing sensible to choose
};

// The ports to update: the ones given with -p (no port twice, also under another name), every
// port that opens with --all, otherwise the one port that opens. No port, or several without
// -p or --all, is a problem: the tool never guesses.
PortChoice ChoosePorts(const FlashOptions& options, TComPort& probe);

}  // namespace vobisk::cli
