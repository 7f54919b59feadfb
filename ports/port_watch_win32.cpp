// Ports that come and go on Windows: device notifications are unreliable for virtual COM ports,
// so the COM names the system knows are read again every 500 ms and compared.
#include <windows.h>

#include <algorithm>
#include <map>
#include <regex>
#include <thread>
#include <vector>

#include "ports/port_watch.h"
#include "serial/port_name.h"

namespace vobisk {

namespace {

// The interval between two reads of the COM names, also stated in Method's text.
constexpr std::chrono::milliseconds kRescanEvery{500};

// The COM names among the system's DOS device names.
std::vector<std::string> ComNames() {
  // With no name given, QueryDosDeviceA fills the buffer with every device name, each ended by a
  // zero, the list by one more; a length of 0, as on failure, gives no names.
  std::vector<char> buffer(65536);
  const DWORD length = ::QueryDosDeviceA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  std::vector<std::string> names;
  static const std::regex kCom(R"(COM\d+)");
  // Ends at the reported length or at the empty name that closes the list.
  for (DWORD at = 0; at < length && buffer[at] != '\0';) {
    const std::string name(buffer.data() + at);
    if (std::regex_match(name, kCom)) names.push_back(name);
    at += static_cast<DWORD>(name.size()) + 1;
  }
  // Sorted so that Next can compare two scans with binary_search.
  std::sort(names.begin(), names.end());
  return names;
}

// The device follows from the name; Windows gives no links and no USB details here.
WatchedPort Port(const std::string& name) { return {name, PortName::Parse(name).Device(), {}, std::nullopt}; }

class RescanWatch final : public PortWatch {
 public:
  explicit RescanWatch(const Interrupt& stop) : stop_(stop) {}

  std::string Method() const override { return "a rescan of the COM ports every 500 ms"; }

  std::vector<WatchedPort> Present() override {
    std::vector<WatchedPort> ports;
    known_ = ComNames();
    for (const std::string& name : known_) ports.push_back(Port(name));
    // The first rescan is due one interval after the start.
    next_scan_ = std::chrono::steady_clock::now() + kRescanEvery;
    return ports;
  }

  std::vector<PortChange> Next(std::chrono::milliseconds limit) override {
    std::vector<PortChange> changes;
    // Sleeps until the earlier of the caller's limit and the next scan: a limit of 2000 ms with a
    // scan due in 300 ms wakes after 300 and scans.
    const auto until = std::min(std::chrono::steady_clock::now() + limit, next_scan_);
    // A true result from SleepFor ends the call with no changes.
    if (stop_.SleepFor(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())))
      return changes;
    // Woken by the caller's shorter limit before the scan is due: nothing to report yet.
    if (std::chrono::steady_clock::now() < next_scan_) return changes;
    next_scan_ = std::chrono::steady_clock::now() + kRescanEvery;
    const std::vector<std::string> now = ComNames();
    // Names only in the new scan appeared; names only in the old one are gone, their ports rebuilt
    // from the name alone.
    for (const std::string& name : now)
      if (!std::binary_search(known_.begin(), known_.end(), name))
        changes.push_back({PortChange::Kind::kAppeared, Port(name)});
    for (const std::string& name : known_)
      if (!std::binary_search(now.begin(), now.end(), name)) changes.push_back({PortChange::Kind::kGone, Port(name)});
    known_ = now;
    return changes;
  }

 private:
  const Interrupt& stop_;
  std::vector<std::string> known_;
  std::chrono::steady_clock::time_point next_scan_{};
};

}  // namespace

std::unique_ptr<PortWatch> WatchPorts(const Interrupt& stop) { return std::make_unique<RescanWatch>(stop); }

}  // namespace vobisk
