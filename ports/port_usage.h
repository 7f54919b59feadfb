#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "serial/port_failure.h"

namespace vobisk {

// Where the machine's own account of its terminals is read; a test points them at fixtures.
struct SystemRoots {
  std::filesystem::path sysfs = "/sys";
  std::filesystem::path proc = "/proc";
  std::filesystem::path dev = "/dev";
};

// Who uses the machine's serial ports, as far as the system tells (Linux; nothing on Windows).
// Read once, when made: the system console, and the terminals that are some session's controlling
// terminal (a getty's, a login's).
class PortUsage {
 public:
  explicit PortUsage(SystemRoots roots = {});

  // Why no automatic choice may take this device ("the system console", "a login line"); none
  // for a port free to use. Naming such a port explicitly still works: the user chose it.
  std::optional<std::string> Reserved(const std::string& device_file) const;

  // The programs that have the device open ("minicom (pid 1234)"), those Linux lets us see.
  std::vector<std::string> Holders(const std::string& device_file) const;

  // Why a port did not open, with what to do about it: the group to join for a permission
  // denied, who holds a busy port (and the usual suspects for a freshly plugged USB adapter),
  // where to look for a port that is not there.
  std::string Explain(const PortFailure& failure, const std::string& device_file) const;

 private:
  SystemRoots roots_;
  std::set<std::uint64_t> consoles_;     // device numbers
  std::set<std::uint64_t> controlling_;  // device numbers
};

}  // namespace vobisk
