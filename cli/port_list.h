#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/port_extras.h"
#include "serial/com_port.h"

namespace vobisk::cli {

struct PortEntry {
  std::string name;                  // "COM3", or a stable name such as /dev/serial/by-id/usb-...
  std::string device;                // the device it means
  bool opens = false;                // it opened (with the full line settings) just now
  PortError why = PortError::kNone;  // why it did not
  std::optional<UsbDetails> usb;
};

struct PortSources {
  std::filesystem::path stable_name_dir = DefaultStableNameDir();
  std::filesystem::path sysfs_root = DefaultSysfsRoot();
};

// COM0 to COM98, then the stable names, each tried with an open and closed again at once (nothing
// is written or read). A name is listed when its device is there: it opened, or it is busy, not
// allowed, not a serial line, or refuses a setting; missing ones are left out.
std::vector<PortEntry> ListPorts(TComPort& probe, const PortSources& sources = {});

}  // namespace vobisk::cli
