#include "transfer/bootloader_entry.h"

#include "protocol/device_protocol.h"
#include "transfer/port_line.h"

namespace vobisk {

namespace {

template <typename Command>
void Send(TComPort& port, const Command& command, EntryResult& result) {
  if (!port.Write(command.data(), static_cast<std::uint32_t>(command.size())) && result.lost.kind == PortError::kNone)
    result.lost = TComPort::LastFailure();
}

}  // namespace

EntryResult EnterBootloader(TComPort& port, const Pause& pause, const PortName& name) {
  EntryResult result;
  port.Close();
  if (!OpenAt(port, name, protocol::kEntryBaud, protocol::kOpenTimeoutMs)) {
    result.failure = TComPort::LastFailure();
    return result;
  }
  // Handlers that run nested in a pause may close the port; the remaining writes then fail
  // unnoticed, as they should.
  Send(port, protocol::kEntryStep1, result);
  pause(protocol::kEntryPauseMs);
  Send(port, protocol::kEntryStep2, result);
  pause(protocol::kEntryPauseMs);
  Send(port, protocol::kEntryStep3, result);
  port.Close();
  result.entered = true;
  return result;
}

}  // namespace vobisk
