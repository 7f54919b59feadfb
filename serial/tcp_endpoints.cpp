#include "serial/bounded_call.h"
#include "serial/clock.h"
#include "serial/tcp_connection.h"

namespace vobisk {

std::vector<std::string> TcpEndpoints(const std::string& host, const std::string& port, std::chrono::milliseconds limit,
                                      const PortWaits& waits) {
  const Clock& clock = waits.clock ? *waits.clock : SteadyClock();
  const std::optional<std::vector<std::string>> addresses = BoundedCall<std::vector<std::string>>(
      [host, port] { return NumericAddresses(host, port); }, clock, clock.Now() + limit, waits.interrupt);
  std::vector<std::string> endpoints;
  if (addresses)
    for (const std::string& address : *addresses) endpoints.push_back(address + " " + port);
  return endpoints;
}

}  // namespace vobisk
