/*
 * Drives one port through the transport that OpenTransport picks by its name. Open configures only
 * what the carrier's capabilities allow and closes again when any step fails. Read and Write
 * record why they fail when no port is open or the interrupt has come. Close drops the transport,
 * so IsOpen is false afterwards.
 */
#include "serial/com_port.h"

namespace vobisk {

namespace {
// The receive and send queue sizes, asked only of carriers that size their queues.
constexpr std::uint32_t kQueueBytes = 1024;
}  // namespace

TComPort::~TComPort() { Close(); }

bool TComPort::Interrupted() const {
  if (waits_.interrupt == nullptr || !waits_.interrupt->Triggered()) return false;
  // Recorded as this thread's failure, so LastFailure tells why the call gave up.
  RecordPortFailure(InterruptedCode());
  return true;
}

bool TComPort::Open(const char* device_path, std::uint32_t baud, std::uint32_t timeout_ms) {
  // A null path is taken as an empty one.
  return Open(PortName::FromDevicePath(device_path ? device_path : ""), baud, timeout_ms);
}

bool TComPort::Open(const PortName& port, std::uint32_t baud, std::uint32_t timeout_ms) {
  // An open port is left as it is; a triggered interrupt fails before anything is opened.
  if (IsOpen() || Interrupted()) return false;
  PortHandle = OpenTransport(port, timeout_ms, waits_);
  if (!IsOpen()) return false;
  // What the carrier cannot do is not asked of it: a raw TCP port's line is its server's.
  const PortCapabilities can = CapabilitiesOf(port);
  if ((can.sizes_queues && !PortHandle->SetupQueues(kQueueBytes, kQueueBytes)) ||
      (can.sets_line && !PortHandle->SetLine(baud)) || !SetTimeouts(timeout_ms)) {
    // The cause is kept before Close and recorded again, so the reported failure is the step that
    // failed, whatever Close leaves behind.
    const PortFailure why = LastPortFailure();
    Close();
    RecordPortFailure(why);
    return false;
  }
  return true;
}

bool TComPort::SetTimeouts(std::uint32_t timeout_ms) {
  if (!IsOpen()) {
    RecordPortFailure(NotOpenCode());
    return false;
  }
  return PortHandle->SetTimeouts(timeout_ms);
}

void TComPort::Close() {
  if (IsOpen()) PortHandle->Close();
  PortHandle.reset();
}

bool TComPort::Write(const void* data, std::uint32_t count) {
  if (!IsOpen()) {
    RecordPortFailure(NotOpenCode());
    return false;
  }
  if (Interrupted()) return false;
  std::uint32_t written = 0;
  // A short count fails even though some bytes went out.
  return PortHandle->Write(static_cast<const std::uint8_t*>(data), count, written) && written == count;
}

bool TComPort::Read(void* buffer, std::uint32_t count) {
  if (!IsOpen()) {
    RecordPortFailure(NotOpenCode());
    return false;
  }
  if (Interrupted()) return false;
  std::uint32_t received = 0;
  // Fewer bytes than asked fail the Read; those that came are consumed all the same.
  return PortHandle->Read(static_cast<std::uint8_t*>(buffer), count, received) && received == count;
}

}  // namespace vobisk
