#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "serial/com_port.h"
#include "serial/port_name.h"

namespace vobisk {

// The pause between two entry commands, given in milliseconds: the window keeps processing its
// events (WaitProcessingMessages); the command line sleeps.
using Pause = std::function<void(std::uint32_t milliseconds)>;

struct EntryResult {
  bool entered = false;  // the port opened and the commands went out (their writes unchecked)
  PortFailure failure;   // why the port did not open
  PortFailure lost;      // why the first write that failed failed (the device went away, say)
};

// Switches a device that runs its normal firmware into its bootloader: closes the port object,
// opens the port at 19200 baud, sends the three entry commands with a 150 ms pause after the
// first and the second, and closes the port right after the last. A failed write stops nothing.
// When the port does not open, nothing is sent (the caller tells the user).
EntryResult EnterBootloader(TComPort& port, const Pause& pause, const PortName& name);

}  // namespace vobisk
