#pragma once

#include <cstdint>
#include <memory>

#include "serial/port_failure.h"
#include "serial/port_name.h"
#include "serial/port_transport.h"
#include "serial/port_waits.h"

namespace vobisk {

// One serial port with the program's fixed line settings, in which only the baud rate varies.
// Every operation reports failure as false and never throws; nothing is buffered here: bytes no
// Read has taken stay in the receive queue of whatever carries the port.
//
// The port's name picks the carrier (see PortName): a serial device of this machine, or a port on
// another machine. Every carrier keeps this contract; what a carrier cannot do (a raw TCP port
// cannot set its line, see PortCapabilities) is not asked of it.
//
// Time-outs (T in milliseconds, set by Open and SetTimeouts): a Read of n bytes succeeds as soon
// as n bytes have arrived; it ends early after T*n+T ms, or once a byte has arrived after more
// than T ms without the next; with T = 0 it waits without limit. Bytes of an early end are
// consumed. A Write ends early when the device takes no byte for T*1+T ms. A device that goes
// away ends a Read or a Write at once.
//
// The time-outs are measured on the clock of the port's waits, and its interrupt ends any wait at
// once: once triggered, Open, Read and Write fail with PortError::kInterrupted without waiting.
class TComPort {
 public:
  TComPort() = default;
  explicit TComPort(const PortWaits& waits) : waits_(waits) {}
  ~TComPort();
  TComPort(const TComPort&) = delete;
  TComPort& operator=(const TComPort&) = delete;

  // Opens and configures the port; false when a port is already open (that one stays as it is),
  // the device is missing or held elsewhere, or it refuses the settings (it is closed again then).
  // A port on another machine is reached and configured within timeout_ms.
  bool Open(const PortName& port, std::uint32_t baud, std::uint32_t timeout_ms);
  // The same for a device path as the window forms it ("\\.\COM3").
  bool Open(const char* device_path, std::uint32_t baud, std::uint32_t timeout_ms);
  bool SetTimeouts(std::uint32_t timeout_ms);
  // Closes the port, its settings put back; closing a closed port does nothing.
  void Close();
  // True only when a port is open and all count bytes went out / came in.
  bool Write(const void* data, std::uint32_t count);
  bool Read(void* buffer, std::uint32_t count);

  bool IsOpen() const { return PortHandle != nullptr; }

  // Why the last failing call of the serial layer on this thread failed (permission, busy,
  // missing, interrupted, ...).
  static PortFailure LastFailure() { return LastPortFailure(); }

 private:
  bool Interrupted() const;

  std::unique_ptr<PortTransport> PortHandle;  // the open port; null when none is open
  PortWaits waits_;
};

}  // namespace vobisk
