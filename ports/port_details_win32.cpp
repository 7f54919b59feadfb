#include "ports/port_details.h"
#include "serial/device_path.h"
#include "serial/network_address.h"

namespace vobisk {

std::vector<std::string> StablePortNames() { return {}; }

std::string DeviceFileOf(const std::string& port_text) {
  return IsNetworkPort(port_text) ? port_text : DevicePathFor(port_text);
}

std::optional<std::string> NotASerialPort(const std::string&) { return std::nullopt; }

std::optional<UsbDetails> UsbDetailsOf(const std::string&, const std::filesystem::path&) { return std::nullopt; }

std::filesystem::path DefaultSysfsRoot() { return {}; }

}  // namespace vobisk
