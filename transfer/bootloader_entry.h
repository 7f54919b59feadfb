#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "serial/com_port.h"
#include "transfer/upload_window.h"

namespace vobisk {

// The pause between two entry commands, given in milliseconds: the window keeps processing its
// events (WaitProcessingMessages); the command line sleeps.
using Pause = std::function<void(std::uint32_t milliseconds)>;

struct EntryResult {
  bool entered = false;  // the port opened and the commands went out (their writes unchecked)
  PortFailure failure;   // why the port did not open
};

// Switches a device that runs its normal firmware into its bootloader: closes the port object,
// opens the port named by port_text at 19200 baud, sends the three entry commands with a 150 ms
// pause after the first and the second, and closes the port right after the last. The results
// of the writes are not looked at. When the port does not open, a message box is shown and
// nothing is sent.
EntryResult EnterBootloader(UploadWindow& window, TComPort& port, const Pause& pause, const std::string& port_text);

}  // namespace vobisk
