#include "serial/port_transport.h"

#include "serial/network_address.h"
#include "serial/network_port.h"
#include "serial/port_failure.h"

namespace vobisk {

std::unique_ptr<PortTransport> OpenTransport(const char* device_path, std::uint32_t open_timeout_ms,
                                             const PortWaits& waits) {
  const std::string_view text = device_path ? device_path : "";
  if (!IsNetworkPort(text)) return OpenLocalPort(device_path, waits);
  std::string problem;
  const std::optional<NetworkAddress> address = ParseNetworkAddress(text, problem);
  if (!address) {
    RecordPortFailure(PortError::kMissing, problem);
    return nullptr;
  }
  return OpenNetworkPort(*address, open_timeout_ms, waits);
}

}  // namespace vobisk
