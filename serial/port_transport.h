#pragma once

#include <cstdint>
#include <memory>

#include "serial/port_name.h"
#include "serial/port_waits.h"

namespace vobisk {

// What a kind of port can do, so that callers ask this and never what kind of port it is.
struct PortCapabilities {
  bool sets_line = true;           // its rate and framing can be set (a raw TCP port: its server's)
  bool drives_modem_lines = true;  // DTR and RTS can be put off
  bool sizes_queues = true;        // it keeps receive and transmit queues of a size asked for
};

// What a port of this name can do (the local kind's as this platform's serial driver has it).
PortCapabilities CapabilitiesOf(const PortName& port);

// One open port as the port object (TComPort) sees it, whatever carries the bytes: a serial
// device of this machine, or a port served over the network. Each operation reports failure as
// false and records why (RecordPortFailure). The time-outs are measured on the waits' clock, and
// the waits' interrupt ends any wait at once (kInterrupted).
class PortTransport {
 public:
  virtual ~PortTransport() = default;

  // Receive and transmit queues of the given sizes; asked only of a carrier that sizes_queues
  // (one that does not cannot).
  virtual bool SetupQueues(std::uint32_t /*receive_bytes*/, std::uint32_t /*transmit_bytes*/) { return false; }
  // The fixed line: the given rate, 8 data bits, no parity, one stop bit, no flow control of any
  // kind, DTR and RTS off (where it drives_modem_lines), every byte value passed unchanged. Asked
  // only of a carrier that sets_line.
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
std::unique_ptr<PortTransport> OpenLocalPort(const PortName& port, const PortWaits& waits);
PortCapabilities LocalCapabilities();

// The transport of the port: a port on another machine (reached within open_timeout_ms), or a
// local device. Null when it does not open.
std::unique_ptr<PortTransport> OpenTransport(const PortName& port, std::uint32_t open_timeout_ms,
                                             const PortWaits& waits);

}  // namespace vobisk
