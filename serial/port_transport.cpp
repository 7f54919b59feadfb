#include "serial/port_transport.h"

namespace vobisk {

std::unique_ptr<PortTransport> OpenTransport(const char* device_path, std::uint32_t, const PortWaits& waits) {
  return OpenLocalPort(device_path, waits);
}

}  // namespace vobisk
