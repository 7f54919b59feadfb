#pragma once

#include <cstdint>
#include <memory>

#include "serial/port_waits.h"

namespace vobisk {

// One open port as the port object (TComPort) sees it, whatever carries the bytes: a serial
// device of this machine, or a port served over the network. Each operation reports failure as
// false and records why (RecordPortFailure). The time-outs are measured on the waits' clock, and
// the waits' interrupt ends any wait at once (kInterrupted).
class PortTransport {
 public:
  virtual ~PortTransport() = default;

  // Asks for receive and transmit queues of the given sizes, where the carrier has a say.
  virtual bool SetupQueues(std::uint32_t receive_bytes, std::uint32_t transmit_bytes) = 0;
  // The fixed line: the given rate, 8 data bits, no parity, one stop bit, no flow control of any
  // kind, DTR and RTS off, every byte value passed unchanged.
  virtual bool SetLine(std::uint32_t baud) = 0;
  // T in every field: a read of n bytes ends early after T*n+T ms, or once a byte has arrived
  // after more than T ms without the next; a write ends early when it cannot hand the next byte
  // on for T*1+T ms. T = 0 waits without limit.
  virtual bool SetTimeouts(std::uint32_t timeout_ms) = 0;
  // A write of count bytes; false on an error, a time-out or an interrupt (written tells how many
  // went out).
  virtual bool Write(const std::uint8_t* data, std::uint32_t count, std::uint32_t& written) = 0;
  // A read of up to count bytes within the time-outs; a time-out is no error (received tells what
  // came, kTimedOut is recorded), a device that went away or an interrupt is.
  virtual bool Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& received) = 0;
  // Releases the port, its settings put back. Output still queued leaves first, unless the
  // interrupt was triggered.
  virtual void Close() = 0;
};

// The transport of a serial device of this machine, opened for reading and writing, shared with
// nobody, only if it exists; null when it does not open.
std::unique_ptr<PortTransport> OpenLocalPort(const char* device_path, const PortWaits& waits);

// The transport a device path names ("\\.\" and a port text): a port on another machine for
// rfc2217://HOST:PORT and socket://HOST:PORT (reached within open_timeout_ms), a local device for
// anything else. Null when it does not open.
std::unique_ptr<PortTransport> OpenTransport(const char* device_path, std::uint32_t open_timeout_ms,
                                             const PortWaits& waits);

}  // namespace vobisk
