/*
 * Chooses a carrier from the port name's kind: the capabilities for each kind, and a local,
 * network or no transport to open.
 */
#include "serial/port_transport.h"

#include "serial/network_port.h"
#include "serial/port_failure.h"

namespace vobisk {

PortCapabilities CapabilitiesOf(const PortName& port) {
  switch (port.kind()) {
    case PortName::Kind::kLocal: return LocalCapabilities();
    case PortName::Kind::kRfc2217: return {};
    // A raw TCP server keeps its own line and modem lines, so only queues are asked of it; rfc2217
    // keeps the defaults, which are all true.
    case PortName::Kind::kRawTcp: return {.sets_line = false, .drives_modem_lines = false, .sizes_queues = true};
  }
  return {};
}

std::unique_ptr<PortTransport> OpenTransport(const PortName& port, std::uint32_t open_timeout_ms,
                                             const PortWaits& waits) {
  if (!port.remote()) return OpenLocalPort(port, waits);
  // A remote text that did not parse records kMissing, with the parser's problem as detail.
  if (!port.address()) {
    RecordPortFailure(PortError::kMissing, port.problem());
    return nullptr;
  }
  return OpenNetworkPort(*port.address(), open_timeout_ms, waits);
}

}  // namespace vobisk
