/*
 * Checks whether a port can run its line at a requested baud rate and opens it only when it can.
 * OpenAt asks LineProblem first, so a refused rate is recorded as a port failure before the port
 * object is touched.
 */
#include "transfer/port_line.h"

#include "protocol/device_protocol.h"
#include "serial/port_transport.h"

namespace vobisk {

std::optional<std::string> LineProblem(const PortName& port, std::uint32_t baud) {
  // The upload's own rate is always allowed, even on a port that cannot set its line, so only
  // other rates produce a message.
  if (CapabilitiesOf(port).sets_line || baud == protocol::kUploadBaud) return std::nullopt;
  return "a raw TCP port cannot switch to " + std::to_string(baud) + " baud" +
         (baud == protocol::kEntryBaud ? " for the bootloader entry" : "");
}

bool OpenAt(TComPort& port_object, const PortName& port, std::uint32_t baud, std::uint32_t timeout_ms) {
  if (const std::optional<std::string> problem = LineProblem(port, baud)) {
    RecordPortFailure(PortError::kUnsupported, *problem);
    return false;
  }
  return port_object.Open(port, baud, timeout_ms);
}

}  // namespace vobisk
