#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ports/port_details.h"
#include "serial/interrupt.h"

namespace vobisk {

// A serial port as the watch sees it come and go.
struct WatchedPort {
  std::string name;                // the port text: COM3 (in a COM folder), /dev/ttyUSB0, COM7 on Windows
  std::string device;              // the device it is
  std::vector<std::string> links;  // other names it goes by: /dev/serial/by-id/..., /dev/serial/by-path/...
  std::optional<UsbDetails> usb;

  // Whether `text` names this port (its name, its device or one of its links).
  bool Named(const std::string& text) const;
};

struct PortChange {
  enum class Kind { kAppeared, kGone };
  Kind kind;
  WatchedPort port;
};

// Tells which serial ports there are, then which come and go: the USB serial ports (ttyUSB*,
// ttyACM*) where there is no COM folder, the COMn entries of the folder where there is one. A port
// that another program creates is seen when its node is there (udev: after the rules ran).
class PortWatch {
 public:
  virtual ~PortWatch() = default;
  // How devices are detected, for people: "udev", "inotify on /dev", "inotify on /tmp/rack",
  // "a rescan of the COM ports every 500 ms".
  virtual std::string Method() const = 0;
  // The ports there at the start.
  virtual std::vector<WatchedPort> Present() = 0;
  // What changed, waiting at most `limit` for something to (less when the interrupt comes).
  virtual std::vector<PortChange> Next(std::chrono::milliseconds limit) = 0;
};

// The watch this machine has: a COM folder's (VOBISK_COM_DIR), udev's where udev runs (or a
// umockdev testbed stands in for it), inotify on /dev otherwise; on Windows a rescan.
std::unique_ptr<PortWatch> WatchPorts(const Interrupt& stop);

}  // namespace vobisk
