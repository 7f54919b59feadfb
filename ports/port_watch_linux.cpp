// Ports that come and go on Linux: inotify on a COM folder or on /dev, or udev's events.
#include <libudev.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <system_error>

#include "ports/port_watch.h"
#include "serial/device_path.h"

namespace vobisk {

namespace fs = std::filesystem;

namespace {

// Waits at most `limit` until fd is readable or the interrupt comes; whether fd is readable.
bool Readable(int fd, std::chrono::milliseconds limit, const Interrupt& stop) {
  // The interrupt's handle is the second entry; only input on fd counts, so an interrupt or the
  // time-out gives false.
  pollfd waits[2] = {{fd, POLLIN, 0}, {static_cast<int>(stop.WaitHandle()), POLLIN, 0}};
  return ::poll(waits, 2, static_cast<int>(limit.count())) > 0 && (waits[0].revents & POLLIN);
}

std::string Canonical(const fs::path& path) {
  std::error_code error;
  // Links are resolved as far as the path exists; on an error the path's own text is kept, so a
  // node already gone still has a name.
  const fs::path canonical = fs::weakly_canonical(path, error);
  return error ? path.string() : canonical.string();
}

// The stable names (links in the by-id and by-path folders) that lead to the device.
std::vector<std::string> LinksTo(const std::string& device, const fs::path& links_dir) {
  std::vector<std::string> links;
  for (const char* folder : {"by-id", "by-path"}) {
    std::error_code error;
    for (fs::directory_iterator it(links_dir / folder, error), end; !error && it != end; it.increment(error))
      if (Canonical(it->path()) == device) links.push_back(it->path().string());
  }
  std::sort(links.begin(), links.end());
  return links;
}

// Entries of a folder watched with inotify, whose names match a pattern.
class FolderWatch final : public PortWatch {
 public:
  // names_are_paths: a port is called by its node's path (/dev/ttyUSB0), not by its entry's name
  // (COM3).
  FolderWatch(fs::path folder, std::regex names, bool names_are_paths, std::string links_dir, const Interrupt& stop)
      : folder_(std::move(folder)),
        names_(std::move(names)),
        names_are_paths_(names_are_paths),
        links_dir_(std::move(links_dir)),
        stop_(stop) {
    // Non-blocking, so the read loop in Next ends when the queue is empty instead of waiting;
    // moves into and out of the folder count as creations and deletions.
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ::inotify_add_watch(fd_, folder_.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM);
  }
  ~FolderWatch() override { ::close(fd_); }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  std::string Method() const override { return "inotify on " + folder_.string(); }

  // Sorted by name (lexically: COM10 before COM2); known_ keeps each port so that a later kGone
  // carries the details seen at the start.
  std::vector<WatchedPort> Present() override {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error))
      if (std::regex_match(it->path().filename().string(), names_)) names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<WatchedPort> ports;
    for (const std::string& name : names) ports.push_back(Port(name));
    for (const WatchedPort& port : ports) known_[port.name] = port;
    return ports;
  }

  std::vector<PortChange> Next(std::chrono::milliseconds limit) override {
    std::vector<PortChange> changes;
    if (!Readable(fd_, limit, stop_)) return changes;
    // Aligned so that each event can be read in place; every event is its header followed by len
    // bytes of name, padded with zeros.
    alignas(inotify_event) char buffer[16384];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        // The next event's start is taken before any continue, so skipping one never loses the
        // place.
        at += sizeof(inotify_event) + event->len;
        const std::string name = event->len > 0 ? event->name : "";
        // An event without a name, such as an overflow of the queue, gives "", which neither
        // pattern matches.
        if (!std::regex_match(name, names_)) continue;
        if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
          // A creation reads the device, links and USB details now; a name that appears again
          // replaces its known entry.
          WatchedPort port = Port(name);
          known_[name] = port;
          changes.push_back({PortChange::Kind::kAppeared, std::move(port)});
        } else if (const auto it = known_.find(name); it != known_.end()) {
          changes.push_back({PortChange::Kind::kGone, it->second});
          known_.erase(it);
        }
      }
    }
    return changes;
  }

 private:
  WatchedPort Port(const std::string& name) const {
    WatchedPort port;
    const fs::path path = folder_ / name;
    // Under /dev a port is called by its node's path; in a COM folder by the entry's name, while
    // device follows the entry to where it leads.
    port.name = names_are_paths_ ? path.string() : name;
    port.device = Canonical(path);
    port.links = LinksTo(port.device, links_dir_);
    port.usb = UsbDetailsOf(port.device, DefaultSysfsRoot());
    return port;
  }

  const fs::path folder_;
  const std::regex names_;
  const bool names_are_paths_;
  const std::string links_dir_;
  const Interrupt& stop_;
  int fd_ = -1;
  std::map<std::string, WatchedPort> known_;
};

// udev's events for the tty subsystem, after its rules ran: the device's links and its USB
// adapter's identity come with them.
class UdevWatch final : public PortWatch {
 public:
  explicit UdevWatch(const Interrupt& stop) : stop_(stop) {
    udev_ = ::udev_new();
    // The "udev" source gives events after udev's rules ran, with links and properties set; the
    // filter is added before receiving starts.
    monitor_ = ::udev_monitor_new_from_netlink(udev_, "udev");
    ::udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr);
    ::udev_monitor_enable_receiving(monitor_);
  }
  ~UdevWatch() override {
    ::udev_monitor_unref(monitor_);
    ::udev_unref(udev_);
  }
  UdevWatch(const UdevWatch&) = delete;
  UdevWatch& operator=(const UdevWatch&) = delete;

  std::string Method() const override { return "udev"; }

  std::vector<WatchedPort> Present() override {
    std::vector<WatchedPort> ports;
    // Every tty device in sysfs; entries are syspaths, and PortOf keeps only the USB ones.
    udev_enumerate* enumerate = ::udev_enumerate_new(udev_);
    ::udev_enumerate_add_match_subsystem(enumerate, "tty");
    ::udev_enumerate_scan_devices(enumerate);
    for (udev_list_entry* entry = ::udev_enumerate_get_list_entry(enumerate); entry != nullptr;
         entry = ::udev_list_entry_get_next(entry)) {
      udev_device* device = ::udev_device_new_from_syspath(udev_, ::udev_list_entry_get_name(entry));
      if (device == nullptr) continue;
      if (auto port = PortOf(device)) ports.push_back(*port);
      ::udev_device_unref(device);
    }
    ::udev_enumerate_unref(enumerate);
    // Recorded so a removal can report the details seen at the start.
    for (const WatchedPort& port : ports) known_[port.name] = port;
    return ports;
  }

  std::vector<PortChange> Next(std::chrono::milliseconds limit) override {
    std::vector<PortChange> changes;
    if (!Readable(::udev_monitor_get_fd(monitor_), limit, stop_)) return changes;
    // Every queued device is taken in one call, until the monitor gives none.
    while (udev_device* device = ::udev_monitor_receive_device(monitor_)) {
      // A device without an action gives "", neither add nor remove; other actions such as change
      // are ignored.
      const std::string action = ::udev_device_get_action(device) ? ::udev_device_get_action(device) : "";
      if (auto port = PortOf(device)) {
        if (action == "add") {
          known_[port->name] = *port;
          changes.push_back({PortChange::Kind::kAppeared, *port});
        } else if (action == "remove") {
          const auto it = known_.find(port->name);
          // The entry seen when the port came is preferred; the removal's own details stand in
          // when it was never seen.
          changes.push_back({PortChange::Kind::kGone, it != known_.end() ? it->second : *port});
          if (it != known_.end()) known_.erase(it);
        }
      }
      ::udev_device_unref(device);
    }
    return changes;
  }

 private:
  static std::string Property(udev_device* device, const char* name) {
    const char* value = ::udev_device_get_property_value(device, name);
    // A missing property reads as "".
    return value ? value : "";
  }

  // A USB serial port: a tty with a node on the USB bus. Anything else is no port of the watch.
  static std::optional<WatchedPort> PortOf(udev_device* device) {
    const char* node = ::udev_device_get_devnode(device);
    if (node == nullptr) return std::nullopt;
    // A USB tty by its bus property or by a usb_device parent; ttyS0, with neither, is no port of
    // the watch.
    const bool usb = Property(device, "ID_BUS") == "usb" ||
                     ::udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device") != nullptr;
    if (!usb) return std::nullopt;
    WatchedPort port;
    port.name = node;
    port.device = node;
    // DEVLINKS is one blank-separated list; sorted like LinksTo's links.
    std::istringstream links(Property(device, "DEVLINKS"));
    for (std::string link; links >> link;) port.links.push_back(link);
    std::sort(port.links.begin(), port.links.end());
    // Aggregate initialisation fills UsbDetails's members in their declared order, so these six
    // values must follow it.
    port.usb =
        UsbDetails{Property(device, "ID_VENDOR_ID"), Property(device, "ID_MODEL_ID"),     Property(device, "ID_VENDOR"),
                   Property(device, "ID_MODEL"),     Property(device, "ID_SERIAL_SHORT"), Property(device, "ID_PATH")};
    return port;
  }

  const Interrupt& stop_;
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  std::map<std::string, WatchedPort> known_;
};

// Whether udev runs here, so that its events come after its rules: its control socket, or the
// testbed of umockdev, which stands in for it.
bool UdevRuns() {
  const char* testbed = std::getenv("UMOCKDEV_DIR");
  // Either udev's control socket exists or UMOCKDEV_DIR is set and not empty.
  return ::access("/run/udev/control", F_OK) == 0 || (testbed != nullptr && *testbed != '\0');
}

}  // namespace

std::unique_ptr<PortWatch> WatchPorts(const Interrupt& stop) {
  // The choice in order: a COM folder, then udev, then inotify on /dev.
  const PortFolders folders = CurrentPortFolders();
  if (folders.com_dir) {
    // A station may wait in a folder nothing has been plugged into yet.
    std::error_code error;
    // An error is ignored here; the watch then starts on whatever folder is there.
    fs::create_directories(*folders.com_dir, error);
    // regex_match needs the whole name: COM3 matches, COM3.lock does not; ports are called by
    // entry name.
    return std::make_unique<FolderWatch>(*folders.com_dir, std::regex(R"(COM\d+)"), false, folders.links_dir, stop);
  }
  if (UdevRuns()) return std::make_unique<UdevWatch>(stop);
  // ttyUSB0 and ttyACM12 match, ttyS0 does not; ports are called by their paths.
  return std::make_unique<FolderWatch>("/dev", std::regex(R"(tty(USB|ACM)\d+)"), true, folders.links_dir, stop);
}

}  // namespace vobisk
