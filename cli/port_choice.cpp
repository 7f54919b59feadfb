#include "cli/port_choice.h"

#include <map>

#include "cli/port_extras.h"
#include "cli/result_text.h"
#include "serial/port_scan.h"

namespace vobisk::cli {

namespace {

PortChoice Named(const std::vector<std::string>& names) {
  PortChoice choice;
  std::map<std::string, std::string> seen;  // device file -> the name it was given as
  for (const std::string& name : names) {
    const std::string device = DeviceFileOf(name);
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
  std::vector<PortLabel> open;
  for (int n = kFirstScannedPort; n <= kLastScannedPort; ++n) {
    const std::string name = "COM" + std::to_string(n);
    const PortLabel label{name, DeviceFileOf(name)};
    if (label.device.empty()) continue;
    if (const auto reserved = usage.Reserved(label.device)) {
      choice.left_out.push_back({label, *reserved});
      continue;
    }
    const PortProbe probe_result = ProbePort(probe, name);
    if (probe_result.opens) {
      open.push_back(label);
      continue;
    }
    switch (probe_result.failure.kind) {
      case PortError::kInterrupted: choice.interrupted = true; return choice;
      case PortError::kMissing:
      case PortError::kGone: break;  // no device there
      default: choice.left_out.push_back({label, usage.Explain(probe_result.failure, label.device)}); break;
    }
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
