#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "serial/com_port.h"
#include "serial/port_name.h"

namespace vobisk {

// Why the port cannot run its line at `baud`, or nothing when it can. A port that cannot set its
// line (a raw TCP port: see PortCapabilities) runs at its serial server's rate, which by the
// program's contract with such servers is the upload's; the bootloader entry's rate it cannot do.
std::optional<std::string> LineProblem(const PortName& port, std::uint32_t baud);

// Opens the port object on the port at `baud` (see TComPort::Open), unless LineProblem says it
// cannot: then it fails without touching the port (PortError::kUnsupported, with those words).
bool OpenAt(TComPort& port_object, const PortName& port, std::uint32_t baud, std::uint32_t timeout_ms);

}  // namespace vobisk
