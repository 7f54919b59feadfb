// A serial device of this machine, on Windows: the communications API on a device path such as
// \\.\COM3.
#include <windows.h>

#include "protocol/device_protocol.h"
#include "serial/port_failure.h"
#include "serial/port_transport.h"

namespace vobisk {

namespace {

// The record's length field must say 28, the size the communications API expects.
static_assert(sizeof(DCB) == 28);

bool Fail() {
  RecordPortFailure(static_cast<int>(::GetLastError()));
  return false;
}

class LocalPort final : public PortTransport {
 public:
  LocalPort(HANDLE handle, const PortWaits& waits) : handle_(handle), waits_(waits) {}
  ~LocalPort() override { Close(); }
  LocalPort(const LocalPort&) = delete;
  LocalPort& operator=(const LocalPort&) = delete;

  bool SetupQueues(std::uint32_t receive_bytes, std::uint32_t transmit_bytes) override {
    return ::SetupComm(handle_, receive_bytes, transmit_bytes) ? true : Fail();
  }

  bool SetLine(std::uint32_t baud) override {
    // Every field not named stays zero: no parity check, no CTS/DSR/XON/XOFF flow control,
    // DTR and RTS off, NUL bytes kept, no abort on line errors.
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = baud;
    dcb.fBinary = 1;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    if (!::SetCommState(handle_, &dcb)) return Fail();
    baud_ = baud;
    return true;
  }

  bool SetTimeouts(std::uint32_t timeout_ms) override {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = timeout_ms;
    timeouts.ReadTotalTimeoutMultiplier = timeout_ms;
    timeouts.ReadTotalTimeoutConstant = timeout_ms;
    // The driver bounds a whole write, not its progress: the wire time of every byte (whole
    // milliseconds) plus what a device that takes nothing gets.
    if (timeout_ms > 0 && baud_ > 0) {
      timeouts.WriteTotalTimeoutMultiplier = (protocol::kBitsPerByte * 1000 + baud_ - 1) / baud_;
      timeouts.WriteTotalTimeoutConstant = 2 * timeout_ms;
    }
    return ::SetCommTimeouts(handle_, &timeouts) ? true : Fail();
  }

  bool Write(const std::uint8_t* data, std::uint32_t count, std::uint32_t& written) override {
    DWORD n = 0;
    const BOOL ok = ::WriteFile(handle_, data, count, &n, nullptr);
    written = n;
    if (written < count && Stopped()) return false;
    if (!ok) return Fail();
    if (written < count) {
      RecordPortFailure(ERROR_TIMEOUT);
      return false;
    }
    return true;
  }

  // The time-outs are the driver's (COMMTIMEOUTS), on its own clock; an interrupt is seen when
  // the call returns.
  bool Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& received) override {
    DWORD n = 0;
    const BOOL ok = ::ReadFile(handle_, buffer, count, &n, nullptr);
    received = n;
    if (received < count && Stopped()) return false;
    if (!ok) return Fail();
    if (received < count) RecordPortFailure(ERROR_TIMEOUT);
    return true;
  }

  void Close() override {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  // A transfer that ended short because the program is being stopped counts as interrupted.
  bool Stopped() const {
    if (waits_.interrupt == nullptr || !waits_.interrupt->Triggered()) return false;
    RecordPortFailure(ERROR_CANCELLED);
    return true;
  }

  HANDLE handle_;
  const PortWaits waits_;
  std::uint32_t baud_ = 0;
};

}  // namespace

PortCapabilities LocalCapabilities() { return {}; }

std::unique_ptr<PortTransport> OpenLocalPort(const PortName& port, const PortWaits& waits) {
  // Share mode 0: nobody else may have the port while we do, and we get no port somebody holds.
  const HANDLE handle = ::CreateFileA(port.Device().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    Fail();
    return nullptr;
  }
  return std::make_unique<LocalPort>(handle, waits);
}

}  // namespace vobisk
