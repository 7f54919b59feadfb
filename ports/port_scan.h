#pragma once

#include <string>
#include <vector>

#include "ports/port_usage.h"
#include "serial/com_port.h"

namespace vobisk {

// The port names a scan tries: COM0 to COM98.
inline constexpr int kFirstScannedPort = 0;
inline constexpr int kLastScannedPort = 98;

// What trying a port found.
struct PortProbe {
  std::string name;  // the port text: "COM3", a path, ...
  bool opens = false;
  PortFailure failure;  // why it did not open
};

// Tries a port: opens it through the port object with the full line settings at the upload's
// rate and closes it again at once. Nothing is written or read.
PortProbe ProbePort(TComPort& port, const std::string& name);

// Probes COM0 to COM98 in ascending order. A stop request ends the scan: the last probe then
// failed with PortError::kInterrupted.
std::vector<PortProbe> ProbeComPorts(TComPort& port);

// The window's scan: the names ("COM3") of the ports among COM0 to COM98 that opened, in
// ascending order; nothing is reported. The system console and login lines are not even tried:
// a Start would send the bootloader commands into them. A port object that is already open
// refuses every probe, so the result is then empty.
std::vector<std::string> ListOpenablePorts(TComPort& port, const PortUsage& usage);

}  // namespace vobisk
