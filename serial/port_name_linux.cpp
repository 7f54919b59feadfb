/*
 * Linux resolution of a port name to the file the transport opens.
 */
#include "serial/device_path.h"
#include "serial/port_name.h"

namespace vobisk {

std::string PortName::Device() const {
  if (remote()) return text_;
  return ResolveDevicePath(text_).value_or("");
}

}  // namespace vobisk
