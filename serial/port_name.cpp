/*
 * Turns port text into a PortName. Local text is kept as it is, and network text also gets its
 * parsed address or the parser's problem.
 */
#include "serial/port_name.h"

#include "serial/device_path.h"

namespace vobisk {

PortName PortName::Parse(std::string_view text) {
  PortName name;
  name.text_ = std::string(text);
  if (!IsNetworkPort(text)) return name;
  name.address_ = ParseNetworkAddress(text, name.problem_);
  // A network text whose address fails to parse still counts as rfc2217: remote, but without an
  // address.
  name.kind_ =
      name.address_ && name.address_->protocol == NetworkAddress::Protocol::kRawTcp ? Kind::kRawTcp : Kind::kRfc2217;
  return name;
}

PortName PortName::FromDevicePath(std::string_view device_path) {
  if (device_path.substr(0, kDevicePathPrefix.size()) == kDevicePathPrefix)
    device_path.remove_prefix(kDevicePathPrefix.size());
  return Parse(device_path);
}

}  // namespace vobisk
