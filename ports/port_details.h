#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vobisk {

// What a USB serial adapter says about itself (what `udevadm info` shows).
struct UsbDetails {
  std::string vendor_id;   // "0403"
  std::string product_id;  // "6001"
  std::string manufacturer;
  std::string product;
  std::string serial;
  std::string path;  // the socket it is plugged into, as sysfs names it: "1-1.2:1.0"
};

// The platform's part of port discovery beyond COM0-COM98.

// Stable names of serial ports besides the COM names: on Linux the links in the by-id folder of
// CurrentPortFolders (/dev/serial/by-id, or VOBISK_COM_DIR/by-id); none on Windows.
std::vector<std::string> StablePortNames();

// The file or device a port text means, as the port layer would open it ("/dev/ttyUSB0",
// "\\.\COM3"), with links followed where the platform has them; empty when it names no device.
// A port on another machine is its own name.
std::string DeviceFileOf(const std::string& port_text);

// Whether a port's device says more than its name, as reports show a port ("COM3 (/dev/ttyS2)"):
// not where it is the name, or on Windows the device path the name opens (\\.\COM3).
bool DeviceSaysMore(const std::string& port_text, const std::string& device);

// Why a device file that appeared can be no serial port: "a FIFO", "a regular file", "a
// directory", "a link that leads nowhere", "a loop of links"; none for a character device (which
// may still turn out to be no terminal when it is opened). Nothing is opened. None on Windows.
std::optional<std::string> NotASerialPort(const std::string& device_file);

// The USB adapter behind a device file, read from sysfs under sysfs_root on Linux; none for a
// device that is no USB adapter, and none on Windows.
std::optional<UsbDetails> UsbDetailsOf(const std::string& device_file, const std::filesystem::path& sysfs_root);
std::filesystem::path DefaultSysfsRoot();

}  // namespace vobisk
