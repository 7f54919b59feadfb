#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "serial/network_address.h"

namespace vobisk {

// A port as its text names it, read once and passed down as a value: a serial device of this
// machine ("COM3", "ttyUSB0", "/dev/serial/by-id/..."), or a port on another machine
// (rfc2217://HOST:PORT, socket://HOST:PORT; the scheme in any case).
class PortName {
 public:
  enum class Kind { kLocal, kRfc2217, kRawTcp };

  PortName() = default;
  // A port text, as the window's port box or -p holds it.
  static PortName Parse(std::string_view text);
  // A device path as the window forms it for the port object: "\\.\" and the port text.
  static PortName FromDevicePath(std::string_view device_path);

  Kind kind() const { return kind_; }
  bool remote() const { return kind_ != Kind::kLocal; }
  // The text it was given as.
  const std::string& text() const { return text_; }
  // A port on another machine: its address, none when the text is no well-formed one (why).
  const std::optional<NetworkAddress>& address() const { return address_; }
  const std::string& problem() const { return problem_; }

  // What the transport opens: on Linux the device file (see ResolveDevicePath), on Windows the
  // device path "\\.\" and the text; a remote port's own text. Empty for a local text that names
  // no device.
  std::string Device() const;

 private:
  Kind kind_ = Kind::kLocal;
  std::string text_;
  std::optional<NetworkAddress> address_;
  std::string problem_;
};

}  // namespace vobisk
