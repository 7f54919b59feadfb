/*
 * Decides which ports a run works on. Ports named with -p are taken in the given order, refusing
 * any port named twice, also under another name. Without -p, the ports are probed through
 * ListComPorts. The one port that opens is taken, or with --all every port that opens. Ports that
 * do not open go to left_out with their reason.
 */
#include "cli/port_choice.h"

#include <map>

#include "cli/port_extras.h"
#include "cli/port_list.h"
#include "cli/result_text.h"

namespace vobisk::cli {

namespace {

PortChoice Named(const std::vector<std::string>& names) {
  PortChoice choice;
  std::map<std::string, std::string> seen;  // device file -> the name it was given as
  for (const std::string& name : names) {
    const std::string device = DeviceFileOf(name);
    // Keyed by device file, so COM3 and a symlink to the same device collide. A name with no
    // resolvable device file is keyed by its own text.
    const auto [it, added] = seen.emplace(device.empty() ? name : device, name);
    if (!added) {
      choice.problem = it->second == name ? ShownName(name) + " is given twice"
                                          : ShownName(it->second) + " and " + ShownName(name) + " are the same port";
      return choice;
    }
    choice.ports.push_back({name, device.empty() ? name : device});
  }
  return choice;
}

}  // namespace

PortChoice ChoosePorts(const FlashOptions& options, TComPort& probe, const PortUsage& usage) {
  if (!options.ports.empty()) return Named(options.ports);
  PortChoice choice;
  const PortListing listing = ListComPorts(probe, usage);
  if (listing.interrupted) {
    choice.interrupted = true;
    return choice;
  }
  std::vector<PortLabel> open;
  for (const PortEntry& entry : listing.entries) {
    const PortLabel label{entry.name, entry.device};
    if (entry.opens)
      open.push_back(label);
    else
      choice.left_out.push_back({label, entry.reserved ? *entry.reserved : entry.problem});
  }
  if (open.empty()) {
    choice.problem = "no port opens; name one with -p (see --list)";
  } else if (options.all || open.size() == 1) {
    choice.ports = open;
  } else {
    std::string names;
    for (const PortLabel& port : open) names += (names.empty() ? "" : ", ") + port.name;
    choice.problem = "several ports open (" + names + "); name one with -p, or use --all";
  }
  return choice;
}

}  // namespace vobisk::cli
