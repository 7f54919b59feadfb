#include "ports/port_scan.h"

#include "ports/port_details.h"
#include "protocol/device_protocol.h"
#include "serial/port_name.h"

namespace vobisk {

// Opens the port at the probe rate with the open timeout and closes it straight away; the failure
// is read from TComPort only when the open failed.
PortProbe ProbePort(TComPort& port, const std::string& name) {
  PortProbe probe;
  probe.name = name;
  probe.opens = port.Open(PortName::Parse(name), protocol::kProbeBaud, protocol::kOpenTimeoutMs);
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
    // The interrupted probe stays as the last element, so callers can see why the scan stopped.
    if (probes.back().failure.kind == PortError::kInterrupted) break;
  }
  return probes;
}

std::vector<std::string> ListOpenablePorts(TComPort& port, const PortUsage& usage) {
  std::vector<std::string> found;
  for (int n = kFirstScannedPort; n <= kLastScannedPort; ++n) {
    const std::string name = "COM" + std::to_string(n);
    const std::string device = DeviceFileOf(name);
    // Reserved devices are skipped before any open; a name with no device is still probed.
    if (!device.empty() && usage.Reserved(device)) continue;
    const PortProbe probe = ProbePort(port, name);
    if (probe.failure.kind == PortError::kInterrupted) break;
    if (probe.opens) found.push_back(name);
  }
  return found;
}

}  // namespace vobisk
