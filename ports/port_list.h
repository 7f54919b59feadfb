#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ports/port_details.h"
#include "ports/port_usage.h"
#include "serial/com_port.h"

namespace vobisk {

struct PortEntry {
  std::string name;                     // "COM3", or a stable name such as /dev/serial/by-id/usb-...
  std::string device;                   // the device it means
  bool opens = false;                   // it opened (with the full line settings) just now
  std::string problem;                  // why it did not, with what to do about it
  std::optional<std::string> reserved;  // "the system console", "a login line": not tried
  std::optional<UsbDetails> usb;
};

struct PortListing {
  std::vector<PortEntry> entries;
  bool interrupted = false;  // a stop request ended the listing early
};

// COM0 to COM98, then the stable names, each tried with an open and closed again at once (nothing
// is written or read). A name is listed when its device is there: it opened, or it is busy, not
// allowed, not a serial line, or refuses a setting; missing ones are left out. The system console
// and login lines are listed as such and not tried.
PortListing ListPorts(TComPort& probe, const PortUsage& usage,
                      const std::filesystem::path& sysfs_root = DefaultSysfsRoot());

// COM0 to COM98 only, as ListPorts lists them: what an automatic choice picks from.
PortListing ListComPorts(TComPort& probe, const PortUsage& usage,
                         const std::filesystem::path& sysfs_root = DefaultSysfsRoot());

// The names -p can be completed with, found without opening anything: COM0 to COM98 whose device
// is there, then the stable names; never the system console or a login line.
std::vector<std::string> PortNamesToOffer(const PortUsage& usage);

}  // namespace vobisk
