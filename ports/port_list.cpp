/*
 * Builds the port listings: each scanned name is resolved to a device, reserved devices are listed
 * without a try, others are probed and dropped when missing, and USB details are added to every
 * entry listed. A stop request ends the listing early.
 */
#include "ports/port_list.h"

#include <filesystem>
#include <system_error>

#include "ports/port_scan.h"

namespace vobisk {

namespace {

// The entry for a name; none for a name whose device is not there.
std::optional<PortEntry> Look(TComPort& probe, const PortUsage& usage, const std::string& name,
                              const std::filesystem::path& sysfs_root, bool& interrupted) {
  PortEntry entry;
  entry.name = name;
  entry.device = DeviceFileOf(name);
  // A name that means no device is never listed or probed.
  if (entry.device.empty()) return std::nullopt;
  // A reserved device, such as the system console, is listed but never opened.
  entry.reserved = usage.Reserved(entry.device);
  if (!entry.reserved) {
    const PortProbe probe_result = ProbePort(probe, name);
    entry.opens = probe_result.opens;
    const PortError why = probe_result.failure.kind;
    if (why == PortError::kInterrupted) {
      // The flag tells Listing to stop; the interrupted name itself is not listed.
      interrupted = true;
      return std::nullopt;
    }
    // Missing, or a node without hardware behind it (a legacy ttyS without a UART answers EIO).
    if (!entry.opens && (why == PortError::kMissing || why == PortError::kGone)) return std::nullopt;
    // Busy, refused or not-a-serial-line ports stay in the list with an explanation.
    if (!entry.opens) entry.problem = usage.Explain(probe_result.failure, entry.device);
  }
  // Reserved ports get USB details too, as every listed entry does.
  entry.usb = UsbDetailsOf(entry.device, sysfs_root);
  return entry;
}

// COM0 to COM98, and with the stable names after them.
std::vector<std::string> ScannedNames(bool with_stable_names) {
  std::vector<std::string> names;
  for (int n = kFirstScannedPort; n <= kLastScannedPort; ++n) names.push_back("COM" + std::to_string(n));
  if (with_stable_names)
    for (std::string& name : StablePortNames()) names.push_back(std::move(name));
  return names;
}

PortListing Listing(TComPort& probe, const PortUsage& usage, const std::filesystem::path& sysfs_root,
                    bool with_stable_names) {
  PortListing listing;
  for (const std::string& name : ScannedNames(with_stable_names)) {
    if (auto entry = Look(probe, usage, name, sysfs_root, listing.interrupted)) listing.entries.push_back(*entry);
    // The check after each name ends the scan at the first interruption.
    if (listing.interrupted) break;
  }
  return listing;
}

}  // namespace

std::vector<std::string> PortNamesToOffer(const PortUsage& usage) {
  std::vector<std::string> offered;
  for (const std::string& name : ScannedNames(true)) {
    const std::string device = DeviceFileOf(name);
    std::error_code error;
    // Nothing is opened here; an error from exists counts as the device not being there.
    if (device.empty() || !std::filesystem::exists(device, error) || usage.Reserved(device)) continue;
    offered.push_back(name);
  }
  return offered;
}

PortListing ListPorts(TComPort& probe, const PortUsage& usage, const std::filesystem::path& sysfs_root) {
  return Listing(probe, usage, sysfs_root, true);
}

PortListing ListComPorts(TComPort& probe, const PortUsage& usage, const std::filesystem::path& sysfs_root) {
  return Listing(probe, usage, sysfs_root, false);
}

}  // namespace vobisk
