#pragma once

#include <cstdint>
#include <memory>

#include "serial/network_address.h"
#include "serial/port_transport.h"

namespace vobisk {

// A port on another machine. rfc2217: connects, agrees BINARY and SUPPRESS-GO-AHEAD both ways and
// COM-PORT-OPTION, all within open_timeout_ms; SetLine then sets the rate, 8 data bits, no parity,
// one stop bit and no flow control and waits for each answer (a different value is a failure that
// names it), and drops DTR and RTS without waiting. raw: the serial server's own configuration
// sets the line, 57600 8N1 (any other rate is refused). Writes and reads keep the port's
// time-outs; a dropped connection is a device gone. Closing waits until the last bytes had time to
// leave the server's UART (after a stop it purges them instead) and closes the connection: the
// server gives the device back its settings. Null when it does not open (the failure says why).
std::unique_ptr<PortTransport> OpenNetworkPort(const NetworkAddress& address, std::uint32_t open_timeout_ms,
                                               const PortWaits& waits);

}  // namespace vobisk
