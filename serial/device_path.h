#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vobisk {

// The device path of a port as Windows opens it and the window's trace lines name it: "\\.\"
// followed by the port text ("COM3" gives \\.\COM3). Port texts of any length are passed on whole.
inline constexpr std::string_view kDevicePathPrefix = "\\\\.\\";
inline std::string DevicePathFor(std::string_view port_text) {
  return std::string(kDevicePathPrefix) + std::string(port_text);
}

// The environment variable that maps port names COMn to files of the user's choosing.
inline constexpr const char* kComDirVariable = "VOBISK_COM_DIR";

// Where port names lead; VOBISK_COM_DIR is read here and nowhere else. Without it, COMn follows
// the table below and the stable names of USB adapters are the links in /dev/serial/by-id and
// /dev/serial/by-path. With it (a user's own mapping, a rack of simulated devices, a test), COMn
// is exactly DIR/COMn and the stable names are the links in DIR/by-id and DIR/by-path: nothing of
// the machine's own ports is looked at.
struct PortFolders {
  std::optional<std::string> com_dir;
  std::string links_dir;  // holds by-id/ and by-path/
};
PortFolders CurrentPortFolders();

// The file a local port text names on Linux. For a port text X:
//   COMn (n decimal, no leading zeros): with a COM directory, exactly <dir>/COMn; without one
//     COM1-32 are /dev/ttyS0-31, COM33-64 /dev/ttyUSB0-31, COM65-96 /dev/ttyACM0-31, and other
//     numbers name no device;
//   X beginning with '/': that path;
//   any other X: /dev/X.
// No value: names no device.
std::optional<std::string> ResolveDevicePath(std::string_view port_text, std::optional<std::string_view> com_dir);

// The same with the COM directory of CurrentPortFolders (VOBISK_COM_DIR; unset or empty: none).
std::optional<std::string> ResolveDevicePath(std::string_view port_text);

}  // namespace vobisk
