/*
 * Discovers serial ports on Linux: lists the by-id links in sorted order, resolves a port text to
 * the device file it leads to, tells from stat why an appeared file cannot be a serial port, and
 * finds the USB adapter's descriptors by walking up from the tty's sysfs device folder.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "ports/port_details.h"
#include "ports/system_file.h"
#include "serial/device_path.h"
#include "serial/port_name.h"

namespace vobisk {

namespace fs = std::filesystem;

std::vector<std::string> StablePortNames() {
  std::vector<std::string> names;
  std::error_code error;
  // A missing by-id folder or any read error ends the listing quietly, leaving the names found so
  // far.
  for (fs::directory_iterator it(fs::path(CurrentPortFolders().links_dir) / "by-id", error), end; !error && it != end;
       it.increment(error))
    names.push_back(it->path().string());
  // Sorted so the list does not depend on the order the directory returns entries in.
  std::sort(names.begin(), names.end());
  return names;
}

std::string DeviceFileOf(const std::string& port_text) {
  const PortName port = PortName::Parse(port_text);
  const std::string file = port.Device();
  // Remote ports and names that mean no device are returned unchanged; only local files have links
  // to follow.
  if (port.remote() || file.empty()) return file;
  std::error_code error;
  const fs::path canonical = fs::weakly_canonical(file, error);
  // On error the unresolved path is kept, so a port is still named by its device file.
  return error ? file : canonical.string();
}

bool DeviceSaysMore(const std::string& port_text, const std::string& device) {
  return !device.empty() && device != port_text;
}

std::optional<std::string> NotASerialPort(const std::string& device_file) {
  struct stat status {};
  // stat follows links, so a dangling link gives ENOENT and a cycle of links gives ELOOP.
  if (::stat(device_file.c_str(), &status) != 0) {
    if (errno == ELOOP) return "a loop of links";
    if (errno == ENOENT) return "a link that leads nowhere";
    return std::nullopt;  // not to be told from here (no permission to look): the open will say
  }
  if (S_ISCHR(status.st_mode)) return std::nullopt;
  if (S_ISREG(status.st_mode)) return "a regular file";
  if (S_ISDIR(status.st_mode)) return "a directory";
  if (S_ISFIFO(status.st_mode)) return "a FIFO";
  if (S_ISSOCK(status.st_mode)) return "a socket";
  // Any other file type, such as a block device.
  return "not a character device";
}

std::optional<UsbDetails> UsbDetailsOf(const std::string& device_file, const fs::path& sysfs_root) {
  // /sys/class/tty/ttyUSB0/device is the USB interface ("1-1.2:1.0", the socket it is plugged
  // into); the USB device, with its descriptors, is the nearest folder above it with an idVendor.
  std::error_code error;
  const fs::path interface =
      fs::canonical(sysfs_root / "class/tty" / fs::path(device_file).filename() / "device", error);
  if (error) return std::nullopt;
  const fs::path top = fs::canonical(sysfs_root, error);
  // The walk stops at the sysfs root, or at the filesystem root, where the path has no relative
  // part left.
  for (fs::path at = interface; !error && at != top && at.has_relative_path(); at = at.parent_path()) {
    if (!fs::exists(at / "idVendor")) continue;
    return UsbDetails{FirstLine(at / "idVendor"), FirstLine(at / "idProduct"), FirstLine(at / "manufacturer"),
                      FirstLine(at / "product"),  FirstLine(at / "serial"),    interface.filename().string()};
  }
  return std::nullopt;
}

fs::path DefaultSysfsRoot() { return "/sys"; }

}  // namespace vobisk
