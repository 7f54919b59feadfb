/*
 * Windows has no by-id links, sysfs or file types to check, so those functions return nothing; a
 * port text means exactly the device its parsed name gives.
 */
#include "ports/port_details.h"
#include "serial/port_name.h"

namespace vobisk {

std::vector<std::string> StablePortNames() { return {}; }

std::string DeviceFileOf(const std::string& port_text) { return PortName::Parse(port_text).Device(); }

bool DeviceSaysMore(const std::string& port_text, const std::string& device) {
  // The device path a name opens says no more than the name itself, so it is not shown either.
  return !device.empty() && device != port_text && device != PortName::Parse(port_text).Device();
}

std::optional<std::string> NotASerialPort(const std::string&) { return std::nullopt; }

std::optional<UsbDetails> UsbDetailsOf(const std::string&, const std::filesystem::path&) { return std::nullopt; }

std::filesystem::path DefaultSysfsRoot() { return {}; }

}  // namespace vobisk
