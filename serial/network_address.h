#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vobisk {

// A port on another machine, as a port text names it: rfc2217://HOST:PORT (a serial port served
// with RFC 2217, ser2net's telnet(rfc2217) accepter) or socket://HOST:PORT (raw TCP to a serial
// server set to the line by its own configuration). HOST is a name, an IPv4 address or an IPv6
// address in brackets; PORT is a TCP port, 1 to 65535.
struct NetworkAddress {
  enum class Protocol { kRfc2217, kRawTcp };
  Protocol protocol = Protocol::kRfc2217;
  std::string host;  // without the brackets of an IPv6 address
  std::string port;  // decimal

  bool operator==(const NetworkAddress&) const = default;
};

// "HOST:PORT" as messages show it, an IPv6 address in brackets.
std::string PeerName(const std::string& host, const std::string& port);

// Whether a port text names a port on another machine (by its scheme: PortName reads it).
bool IsNetworkPort(std::string_view port_text);

// The address a port text names; no value, with the reason in `problem`, when it is not well
// formed.
std::optional<NetworkAddress> ParseNetworkAddress(std::string_view port_text, std::string& problem);

}  // namespace vobisk
