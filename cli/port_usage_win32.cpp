#include "cli/port_usage.h"

namespace vobisk::cli {

// Windows tells nothing of consoles, logins or holders for a COM port.
PortUsage::PortUsage(SystemRoots roots) : roots_(std::move(roots)) {}

std::optional<std::string> PortUsage::Reserved(const std::string&) const { return std::nullopt; }

std::vector<std::string> PortUsage::Holders(const std::string&) const { return {}; }

std::string PortUsage::Explain(const PortFailure& failure, const std::string&) const {
  // Plain ASCII: a Windows console may not be on UTF-8.
  if (failure.kind == PortError::kMissing) return Describe(failure) + " - see vobisk-flash --list";
  return Describe(failure);
}

}  // namespace vobisk::cli
