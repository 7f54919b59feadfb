#include "transfer/bootloader_entry.h"

#include "protocol/device_protocol.h"
#include "serial/device_path.h"

namespace vobisk {

namespace {
constexpr std::uint32_t kOpenTimeoutMs = 2000;
constexpr std::uint32_t kPauseMs = 150;
constexpr const char* kPortMissing = "И где же наш COM портик?";

template <typename Command>
void Send(TComPort& port, const Command& command) {
  port.Write(command.data(), static_cast<std::uint32_t>(command.size()));
}
}  // namespace

EntryResult EnterBootloader(UploadWindow& window, TComPort& port, const Pause& pause, const std::string& port_text) {
  port.Close();
  const std::string device_path = DevicePathFor(port_text);
  if (!port.Open(device_path.c_str(), protocol::kEntryBaud, kOpenTimeoutMs)) {
    const PortFailure failure = TComPort::LastFailure();
    window.ShowMessage(kPortMissing);
    return {false, failure};
  }
  // Handlers that run nested in a pause may close the port; the remaining writes then fail
  // unnoticed, as they should.
  Send(port, protocol::kEntryStep1);
  pause(kPauseMs);
  Send(port, protocol::kEntryStep2);
  pause(kPauseMs);
  Send(port, protocol::kEntryStep3);
  port.Close();
  return {true, {}};
}

}  // namespace vobisk
