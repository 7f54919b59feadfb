/*
 * Scans the numbered COM names by opening each one through the port object and closing it at once.
 * ProbeComPorts collects each result, and ListOpenablePorts keeps the names that opened.
 */
#include "serial/port_scan.h"

#include "protocol/device_protocol.h"
#include "serial/device_path.h"

namespace vobisk {

PortProbe ProbePort(TComPort& port, const std::string& name) {
  PortProbe probe;
  probe.name = name;
  const std::string device_path = DevicePathFor(name);
  probe.opens = port.Open(device_path.c_str(), protocol::kProbeBaud, protocol::kOpenTimeoutMs);
  if (probe.opens)
    port.Close();
  else
    probe.failure = TComPort::LastFailure();
  return probe;
}

std::vector<PortProbe> ProbeComPorts(TComPort& port) {
  std::vector<PortProbe> probes;
  for (int n = kFirstScannedPort; n <= kLastScannedPort; ++n) {
    probes.push_back(ProbePort(port, "COM" + std::to_string(n)));
    // An interrupted probe ends the scan, and it stays last in the list.
    if (probes.back().failure.kind == PortError::kInterrupted) break;
  }
  return probes;
}

std::vector<std::string> ListOpenablePorts(TComPort& port) {
  std::vector<std::string> found;
  for (const PortProbe& probe : ProbeComPorts(port))
    if (probe.opens) found.push_back(probe.name);
  return found;
}

}  // namespace vobisk
