/*
 * Picks the ports a station run works on. Named ports are checked pairwise for being one port
 * under two names; otherwise the listing from ListComPorts is split into ports that open and ports
 * left out, with a reason for each. Named turns each name into an identity set (the resolved TCP
 * endpoints for a network port, else the device file or the name) and stops at the first overlap.
 * ChoosePorts takes several open ports only with --all.
 */
#include "station/port_choice.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

#include "ports/port_details.h"
#include "ports/port_list.h"
#include "protocol/device_protocol.h"
#include "serial/port_name.h"
#include "serial/tcp_connection.h"
#include "station/result_text.h"

namespace vobisk {

namespace {

// What a port is, to tell two names of one port apart from two ports: the device file it opens,
// or for a port on another machine every address its host stands for, with the TCP port.
std::set<std::string> Identity(const std::string& name, const std::string& device, const Interrupt* stop) {
  const PortName port = PortName::Parse(name);
  if (const std::optional<NetworkAddress>& address = port.address()) {
    const std::vector<std::string> endpoints = TcpEndpoints(
        address->host, address->port, std::chrono::milliseconds(protocol::kOpenTimeoutMs), PortWaits{nullptr, stop});
    // An empty lookup falls through to the plain identity below.
    if (!endpoints.empty()) return {endpoints.begin(), endpoints.end()};
  }
  // A name with no device file stands for itself, so two such names clash only when spelled alike.
  return {device.empty() ? name : device};
}

PortChoice Named(const std::vector<std::string>& names, const Interrupt* stop) {
  PortChoice choice;
  std::vector<std::pair<std::string, std::set<std::string>>> seen;  // the name given, what it is
  for (const std::string& name : names) {
    const std::string device = DeviceFileOf(name);
    std::set<std::string> identity = Identity(name, device, stop);
    // Two names are one port when their identity sets share any member, such as two host names
    // resolving to one address with the same TCP port.
    for (const auto& [earlier, what_earlier] : seen) {
      const std::set<std::string>& what = what_earlier;  // a lambda may not name a binding (clang 14)
      if (std::none_of(identity.begin(), identity.end(), [&](const std::string& one) { return what.count(one); }))
        continue;
      // Returned ports hold only the names before the clash.
      choice.problem = earlier == name ? ShownName(name) + " is given twice"
                                       : ShownName(earlier) + " and " + ShownName(name) + " are the same port";
      return choice;
    }
    seen.emplace_back(name, std::move(identity));
    choice.ports.push_back({name, device.empty() ? name : device});
  }
  return choice;
}

}  // namespace

PortChoice ChoosePorts(const StationOptions& options, TComPort& probe, const PortUsage& usage, const Interrupt* stop) {
  // Given names skip the listing, so no probe is opened for them and left_out stays empty.
  if (!options.ports.empty()) return Named(options.ports, stop);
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
    for (const PortLabel& port : open) names += (names.empty() ? "" : ", ") + ShownName(port.name);
    choice.problem = "several ports open (" + names + "); name one with -p, or use --all";
  }
  return choice;
}

}  // namespace vobisk
