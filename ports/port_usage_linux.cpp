/*
 * Reads Linux's own account of its terminals and processes under the given roots, and turns a port
 * failure into advice. The constructor gathers the device numbers of the consoles and of every
 * controlling terminal once. Reserved compares a device's number against those two sets, while
 * Holders scans each process's open files at the moment it is called. Explain calls Holders for a
 * busy port and reads the device file's group for a denied one. Devices are compared by
 * character-device number, so a by-id link and its node count as the same port.
 */
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <system_error>

#include "ports/port_usage.h"
#include "ports/system_file.h"
#include "serial/port_name.h"

namespace vobisk {

namespace fs = std::filesystem;

namespace {

// The device number of a character device, with links followed; none for a file that is missing,
// cannot be read or is no character device.
std::optional<std::uint64_t> DeviceNumber(const fs::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) return std::nullopt;
  return status.st_rdev;
}

// Only all-digit names are process folders; /proc's other entries, such as self or sys, are
// skipped.
bool IsProcessFolder(const fs::directory_entry& entry) {
  const std::string name = entry.path().filename().string();
  return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

// The controlling terminal of a process, from field 7 of /proc/PID/stat (after the command name,
// which may hold blanks and parentheses of its own); none for 0.
std::optional<std::uint64_t> ControllingTerminal(const fs::path& stat_file) {
  const std::string line = FirstLine(stat_file);
  // The last ')' ends the name, so a name like "a) b" still leaves the fields after it intact; a
  // process gone before the read gives an empty line and so none.
  const std::size_t end_of_name = line.rfind(')');
  if (end_of_name == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(end_of_name + 1));
  std::string state;
  long long parent = 0, group = 0, session = 0, tty_nr = 0;
  // The fields after the name are state, parent, group, session and tty_nr; a line cut short or a
  // field that is not a number gives none.
  if (!(fields >> state >> parent >> group >> session >> tty_nr) || tty_nr == 0) return std::nullopt;
  const auto value = static_cast<unsigned long long>(tty_nr);
  // The kernel packs the number with the minor split around the major: tty_nr 1088 (0x440) gives
  // major 4, minor 64; a minor's bits above 0xFF sit from bit 20 up.
  const unsigned major_number = (value >> 8) & 0xFFF;
  const unsigned minor_number = (value & 0xFF) | ((value >> 12) & 0xFFF00);
  // Rebuilt as a dev_t so that it compares with the st_rdev that stat gives.
  return makedev(major_number, minor_number);
}

bool IsUsbAdapter(const std::string& device_file) {
  const std::string name = fs::path(device_file).filename().string();
  // A prefix test: rfind at position 0 matches only at the start.
  return name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0;
}

// The effective group, then the supplementary ones; a second getgroups that returns another count
// leaves the answer false.
bool InGroup(gid_t group) {
  if (::getegid() == group) return true;
  const int count = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
  if (count > 0 && ::getgroups(count, groups.data()) == count)
    for (const gid_t g : groups)
      if (g == group) return true;
  return false;
}

std::string GroupName(gid_t group) {
  const struct group* entry = ::getgrgid(group);
  // Empty for a group id without an entry, which leaves Explain without advice.
  return entry != nullptr ? entry->gr_name : std::string();
}

}  // namespace

PortUsage::PortUsage(SystemRoots roots) : roots_(std::move(roots)) {
  std::vector<std::string> names;
  // The active consoles are one line of blank-separated names; a missing file gives none.
  std::istringstream active(FirstLine(roots_.sysfs / "class/tty/console/active"));
  for (std::string name; active >> name;) names.push_back(name);
  std::ifstream consoles(roots_.proc / "consoles");
  for (std::string line; std::getline(consoles, line);) {
    std::istringstream fields(line);
    // Only the first word of each /proc/consoles line is the device's name.
    if (std::string name; fields >> name) names.push_back(name);
  }
  // The console node itself, so a port named /dev/console is reserved too.
  names.push_back("console");
  for (const std::string& name : names)
    if (const auto number = DeviceNumber(roots_.dev / name)) consoles_.insert(*number);

  std::error_code error;
  // The non-throwing increment, because processes end during the scan; an error stops it with what
  // was gathered.
  for (fs::directory_iterator it(roots_.proc, error), end; !error && it != end; it.increment(error)) {
    if (!IsProcessFolder(*it)) continue;
    if (const auto terminal = ControllingTerminal(it->path() / "stat")) controlling_.insert(*terminal);
  }
}

std::optional<std::string> PortUsage::Reserved(const std::string& device_file) const {
  const auto number = DeviceNumber(device_file);
  if (!number) return std::nullopt;
  // The console test comes first, so a console that is also a login's terminal reads "the system
  // console".
  if (consoles_.count(*number)) return "the system console";
  if (controlling_.count(*number)) return "a login line";
  return std::nullopt;
}

std::vector<std::string> PortUsage::Holders(const std::string& device_file) const {
  std::vector<std::string> holders;
  const auto number = DeviceNumber(device_file);
  if (!number) return holders;
  // This program's own open files are skipped, so it never names itself as a holder.
  const std::string self = std::to_string(::getpid());
  std::error_code error;
  for (fs::directory_iterator it(roots_.proc, error), end; !error && it != end; it.increment(error)) {
    if (!IsProcessFolder(*it) || it->path().filename() == self) continue;
    std::error_code fd_error;
    // A fd folder that cannot be read, such as another user's process, ends only that process's
    // scan.
    for (fs::directory_iterator fd(it->path() / "fd", fd_error), fd_end; !fd_error && fd != fd_end;
         fd.increment(fd_error)) {
      // Each entry is a link to the open file; pipes and sockets are no character devices and give
      // no number.
      if (DeviceNumber(fd->path()) != number) continue;
      holders.push_back(FirstLine(it->path() / "comm") + " (pid " + it->path().filename().string() + ")");
      // One entry per process, even when it holds the device on several descriptors.
      break;
    }
  }
  return holders;
}

std::string PortUsage::Explain(const PortFailure& failure, const std::string& device_file) const {
  // A port on another machine: its failure's own words say what happened there.
  if (PortName::Parse(device_file).remote()) return Describe(failure);
  switch (failure.kind) {
    case PortError::kAccessDenied: {
      std::string words = "permission denied";
      struct stat status {};
      // Advice only when the file can be read, its group is not root's (0) and the user is not yet
      // in it: a device of group dialout gives "permission denied — add yourself to the dialout
      // group: ...".
      if (!device_file.empty() && ::stat(device_file.c_str(), &status) == 0 && status.st_gid != 0 &&
          !InGroup(status.st_gid)) {
        const std::string group = GroupName(status.st_gid);
        if (!group.empty())
          words +=
              " — add yourself to the " + group + " group: sudo usermod -aG " + group + " $USER, then log in again";
      }
      return words;
    }
    case PortError::kBusy: {
      // Who holds the port is looked up now, when the open has just failed.
      const std::vector<std::string> holders = Holders(device_file);
      std::string words = "in use by ";
      if (holders.empty()) {
        words += "another program";
        if (IsUsbAdapter(device_file)) words += " (ModemManager or brltty often take a freshly plugged USB adapter)";
        return words;
      }
      // Joined as "minicom (pid 1234), screen (pid 99)".
      for (std::size_t i = 0; i < holders.size(); ++i) words += (i ? ", " : "") + holders[i];
      // The joined text is searched, so any holder's name matches; ModemManager's advice wins when
      // both are there.
      if (words.find("ModemManager") != std::string::npos)
        words += " — it probes new USB devices; keep it off this one with a udev rule ENV{ID_MM_DEVICE_IGNORE}=\"1\"";
      else if (words.find("brltty") != std::string::npos)
        words += " — it takes some USB serial adapters for braille displays; stop or remove it";
      return words;
    }
    case PortError::kMissing: return Describe(failure) + " — see vobisk-flash --list";
    // Every other kind gets only Describe's words.
    default: return Describe(failure);
  }
}

}  // namespace vobisk
