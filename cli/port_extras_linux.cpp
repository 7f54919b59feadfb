/*
 * Finds Linux details for serial ports. It lists stable names from a by-id directory and resolves
 * a port's text to its real device file. It also reads a USB adapter's identity from sysfs by
 * walking up from the tty's device folder to the USB device above it.
 */
#include <algorithm>
#include <fstream>
#include <system_error>

#include "cli/port_extras.h"
#include "serial/device_path.h"

namespace vobisk::cli {

namespace fs = std::filesystem;

namespace {

std::string FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

std::vector<std::string> StablePortNames(const fs::path& by_id_dir) {
  std::vector<std::string> names;
  std::error_code error;
  // A read error stops the listing; the names read so far are still sorted and returned, and a
  // missing directory gives none.
  for (fs::directory_iterator it(by_id_dir, error), end; !error && it != end; it.increment(error))
    names.push_back(it->path().string());
  std::sort(names.begin(), names.end());
  return names;
}

fs::path DefaultStableNameDir() { return "/dev/serial/by-id"; }

std::string DeviceFileOf(const std::string& port_text) {
  const std::optional<std::string> file = ResolveDevicePath(DevicePathFor(port_text));
  if (!file) return {};
  std::error_code error;
  // weakly_canonical follows symlinks, so a by-id name becomes the device it points to. On error
  // the resolved path is returned as it is.
  const fs::path canonical = fs::weakly_canonical(*file, error);
  return error ? *file : canonical.string();
}

std::optional<UsbDetails> UsbDetailsOf(const std::string& device_file, const fs::path& sysfs_root) {
  // /sys/class/tty/ttyUSB0/device is the USB interface; the USB device, with its descriptors,
  // is the nearest folder above it that has an idVendor.
  std::error_code error;
  fs::path at = fs::canonical(sysfs_root / "class/tty" / fs::path(device_file).filename() / "device", error);
  if (error) return std::nullopt;
  const fs::path top = fs::canonical(sysfs_root, error);
  // Stops at the canonical sysfs root or at the filesystem root. The first folder with idVendor is
  // taken, and any descriptor file that cannot be read gives an empty string.
  for (; !error && at != top && at.has_relative_path(); at = at.parent_path()) {
    if (!fs::exists(at / "idVendor")) continue;
    return UsbDetails{FirstLine(at / "idVendor"), FirstLine(at / "idProduct"), FirstLine(at / "manufacturer"),
                      FirstLine(at / "product"), FirstLine(at / "serial")};
  }
  return std::nullopt;
}

fs::path DefaultSysfsRoot() { return "/sys"; }

}  // namespace vobisk::cli
