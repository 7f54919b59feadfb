#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "serial/port_waits.h"

namespace vobisk {

// One TCP connection for a port on another machine (sockets on Linux, Winsock on Windows), with
// no delay on small writes. Every wait heeds the waits' interrupt; failures are recorded
// (RecordPortFailure) with words that name the host.
class TcpConnection {
 public:
  enum class Ready { kYes, kNotYet, kInterrupted, kClosed };

  virtual ~TcpConnection() = default;

  // Sends what the socket takes now, without waiting: how many bytes, 0 when it takes none;
  // -1 when the connection failed (recorded).
  virtual std::ptrdiff_t Send(const std::uint8_t* data, std::size_t count) = 0;
  // Takes what has arrived, without waiting: how many bytes, 0 when nothing has; -1 when the
  // connection was closed or failed (recorded).
  virtual std::ptrdiff_t Receive(std::uint8_t* buffer, std::size_t count) = 0;
  // Waits at most `limit` until the socket can be read (or written): kClosed when the other side
  // went away (recorded), kInterrupted on the interrupt (recorded).
  virtual Ready WaitReadable(std::chrono::milliseconds limit) = 0;
  virtual Ready WaitWritable(std::chrono::milliseconds limit) = 0;
  // Bytes handed to the socket that have not left this machine yet (0 where it cannot tell).
  virtual std::size_t Unsent() const = 0;
};

// The numeric addresses ("127.0.0.1", "::1") that host stands for, each with the port, as
// "ADDRESS port"; none when the name cannot be looked up within `limit` (or the interrupt came).
// Two names of one port on another machine share one of these.
std::vector<std::string> TcpEndpoints(const std::string& host, const std::string& port, std::chrono::milliseconds limit,
                                      const PortWaits& waits);

// The numeric addresses host stands for, looked up by the platform and waited for as long as it
// takes (TcpEndpoints bounds the wait).
std::vector<std::string> NumericAddresses(const std::string& host, const std::string& port);

// Resolves host and connects to port within `limit`; null when it does not (the failure says
// why: no such host, refused, no answer, interrupted).
std::unique_ptr<TcpConnection> ConnectTcp(const std::string& host, const std::string& port,
                                          std::chrono::milliseconds limit, const PortWaits& waits);

}  // namespace vobisk
