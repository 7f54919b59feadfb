/*
 * Windows versions of the port helpers: no stable names, no sysfs root and no USB details. A
 * port's device file is simply the path DevicePathFor gives for its text.
 */
#include "cli/port_extras.h"
#include "serial/device_path.h"

namespace vobisk::cli {

std::vector<std::string> StablePortNames(const std::filesystem::path&) { return {}; }

std::filesystem::path DefaultStableNameDir() { return {}; }

std::string DeviceFileOf(const std::string& port_text) { return DevicePathFor(port_text); }

std::optional<UsbDetails> UsbDetailsOf(const std::string&, const std::filesystem::path&) { return std::nullopt; }

std::filesystem::path DefaultSysfsRoot() { return {}; }

}  // namespace vobisk::cli
