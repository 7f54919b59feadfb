#include "cli/port_choice.h"

#include <map>

#include "cli/port_extras.h"
#include "cli/result_text.h"
#include "serial/port_scan.h"

namespace vobisk::cli {

PortChoice ChoosePorts(const FlashOptions& options, TComPort& probe) {
  PortChoice choice;
  if (!options.ports.empty()) {
    std::map<std::string, std::string> seen;  // device file -> the name it was given as
    for (const std::string& port : options.ports) {
      const std::string device = DeviceFileOf(port);
      const auto [it, added] = seen.emplace(device.empty() ? port : device, port);
      if (!added) {
        choice.problem = it->second == port ? ShownName(port) + " is given twice"
                                            : ShownName(it->second) + " and " + ShownName(port) + " are the same port";
        return choice;
      }
      choice.ports.push_back(port);
    }
    return choice;
  }
  const std::vector<std::string> open = ListOpenablePorts(probe);
  if (open.empty()) {
    choice.problem = "no port opens; name one with -p (see --list)";
  } else if (options.all || open.size() == 1) {
    choice.ports = open;
  } else {
    std::string names;
    for (const std::string& name : open) names += (names.empty() ? "" : ", ") + name;
    choice.problem = "several ports open (" + names + "); name one with -p, or use --all";
  }
  return choice;
}

}  // namespace vobisk::cli
