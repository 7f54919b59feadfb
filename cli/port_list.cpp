/*
 * Builds the port list by probing each candidate name with one shared port object: first COM0 to
 * COM98 by number, then the stable names read from the given directory. Each probe opens at a
 * fixed baud and timeout and closes again at once. A name whose failure says missing or gone is
 * dropped; every other name is kept with its failure kind.
 */
#include "cli/port_list.h"

#include "serial/device_path.h"

namespace vobisk::cli {

namespace {

constexpr int kFirstComPort = 0;
constexpr int kLastComPort = 98;
constexpr std::uint32_t kProbeBaud = 57600;
constexpr std::uint32_t kProbeTimeoutMs = 2000;

std::optional<PortEntry> Probe(TComPort& probe, const std::string& name, const PortSources& sources) {
  PortEntry entry;
  entry.name = name;
  const std::string device_path = DevicePathFor(name);
  entry.opens = probe.Open(device_path.c_str(), kProbeBaud, kProbeTimeoutMs);
  if (entry.opens) {
    probe.Close();
  } else {
    entry.why = TComPort::LastFailure().kind;
    // Missing, or a node without hardware behind it (a legacy ttyS without a UART answers EIO).
    if (entry.why == PortError::kMissing || entry.why == PortError::kGone) return std::nullopt;
  }
  // Filled for opened and failed ports alike, so a busy port still shows its device and USB
  // details.
  entry.device = DeviceFileOf(name);
  entry.usb = UsbDetailsOf(entry.device, sources.sysfs_root);
  return entry;
}

}  // namespace

std::vector<PortEntry> ListPorts(TComPort& probe, const PortSources& sources) {
  std::vector<PortEntry> entries;
  for (int n = kFirstComPort; n <= kLastComPort; ++n) {
    if (auto entry = Probe(probe, "COM" + std::to_string(n), sources)) entries.push_back(std::move(*entry));
  }
  for (const std::string& name : StablePortNames(sources.stable_name_dir)) {
    if (auto entry = Probe(probe, name, sources)) entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace vobisk::cli
