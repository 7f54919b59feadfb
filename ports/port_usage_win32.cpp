#include "ports/port_usage.h"
#include "serial/port_name.h"

namespace vobisk {

// Windows tells nothing of consoles, logins or holders for a COM port.
PortUsage::PortUsage(SystemRoots roots) : roots_(std::move(roots)) {}

std::optional<std::string> PortUsage::Reserved(const std::string&) const { return std::nullopt; }

std::vector<std::string> PortUsage::Holders(const std::string&) const { return {}; }

std::string PortUsage::Explain(const PortFailure& failure, const std::string& device_file) const {
  // Plain ASCII: a Windows console may not be on UTF-8.
  if (failure.kind == PortError::kMissing && !PortName::Parse(device_file).remote())
    return Describe(failure) + " - see vobisk-flash --list";
  return Describe(failure);
}

}  // namespace vobisk
