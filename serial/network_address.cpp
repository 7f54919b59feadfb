#include "serial/network_address.h"

#include <cctype>

namespace vobisk {

namespace {

constexpr std::string_view kRfc2217Scheme = "rfc2217://";
constexpr std::string_view kRawTcpScheme = "socket://";

// Whether the text begins with the scheme, in any case ("RFC2217://" is "rfc2217://").
bool HasScheme(std::string_view text, std::string_view scheme) {
  if (text.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != scheme[i]) return false;
  return true;
}

bool ValidPort(std::string_view port) {
  // At most five digits keeps stoi within int and clear of its exceptions; "0" and "70000" pass
  // here but fail the range.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const int value = std::stoi(std::string(port));
  return value >= 1 && value <= 65535;
}

}  // namespace

std::string PeerName(const std::string& host, const std::string& port) {
  // A host with a colon is an IPv6 address and gets brackets: "::1" and "23" give "[::1]:23".
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
}

bool IsNetworkPort(std::string_view text) { return HasScheme(text, kRfc2217Scheme) || HasScheme(text, kRawTcpScheme); }

std::optional<NetworkAddress> ParseNetworkAddress(std::string_view text, std::string& problem) {
  NetworkAddress address;
  if (HasScheme(text, kRfc2217Scheme)) {
    text.remove_prefix(kRfc2217Scheme.size());
  } else if (HasScheme(text, kRawTcpScheme)) {
    address.protocol = NetworkAddress::Protocol::kRawTcp;
    text.remove_prefix(kRawTcpScheme.size());
  } else {
    problem = "not a port on another machine";
    return std::nullopt;
  }
  if (text.find('@') != std::string_view::npos) {
    problem = "a user name or password has no place here: the form is HOST:PORT";
    return std::nullopt;
  }
  if (text.find('/') != std::string_view::npos) {
    problem = "no path after the port: the form is HOST:PORT";
    return std::nullopt;
  }
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    // Refuses a missing ']' or anything but ':' right after it: "[::1]" and "[::1]x" fail, while
    // "[::1]:23" gives host ::1 and port 23.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      problem = "an IPv6 address wants the form [ADDRESS]:PORT";
      return std::nullopt;
    }
    address.host = std::string(text.substr(1, close - 1));
    port = text.substr(close + 2);
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
      problem = "no TCP port: the form is HOST:PORT";
      return std::nullopt;
    }
    address.host = std::string(text.substr(0, colon));
    port = text.substr(colon + 1);
    // rfind took the last colon, so an unbracketed "::1:23" leaves host "::1", which still holds a
    // colon and is refused.
    if (address.host.find(':') != std::string::npos) {
      problem = "an IPv6 address wants the form [ADDRESS]:PORT";
      return std::nullopt;
    }
  }
  if (address.host.empty() || address.host.find_first_of("/ \t") != std::string::npos) {
    problem = "no host: the form is HOST:PORT";
    return std::nullopt;
  }
  if (!ValidPort(port)) {
    problem = "the TCP port must be a number from 1 to 65535";
    return std::nullopt;
  }
  address.port = std::string(port);
  return address;
}

}  // namespace vobisk
