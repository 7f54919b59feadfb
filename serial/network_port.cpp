// A port on another machine: RFC 2217 over TCP (the serial server sets the line as asked), or raw
// TCP (the serial server's own configuration sets it). It keeps the port object's contract: the
// time-outs, the interrupt, the failure kinds.
#include "serial/network_port.h"

#include <algorithm>
#include <deque>

#include "protocol/device_protocol.h"
#include "serial/port_failure.h"
#include "serial/read_deadline.h"
#include "serial/rfc2217_session.h"
#include "serial/tcp_connection.h"

namespace vobisk {

namespace {

using Setting = Rfc2217Session::Setting;
using Millis = std::chrono::milliseconds;

// Bytes handed to the serial server leave its UART up to this long after their wire time (the
// network, the server's own buffering).
constexpr Millis kServerMargin{50};
// How long closing waits at most for the last bytes to leave.
constexpr Millis kLongestCloseWait{2000};
// What the server sent and no Read has taken yet is kept up to the size of the receive queue
// (SetupQueues; this much until then), as a UART keeps it; more is lost, as in an overrun.
constexpr std::size_t kReceiveQueueBytes = 64 * 1024;
// Answers to the server's negotiations that it has not taken yet; a server that keeps asking and
// never reads gets no more than this (it does not read them anyway).
constexpr std::size_t kPendingRepliesBytes = 4096;

class NetworkPort final : public PortTransport {
 public:
  NetworkPort(std::unique_ptr<TcpConnection> tcp, NetworkAddress address, Millis open_timeout,
              Clock::time_point open_deadline, const PortWaits& waits)
      : tcp_(std::move(tcp)),
        address_(std::move(address)),
        waits_(waits),
        open_timeout_(open_timeout),
        open_deadline_(open_deadline) {}

  // RFC 2217: the options, and COM-PORT-OPTION agreed, by the open deadline.
  bool Negotiate();

  bool SetupQueues(std::uint32_t receive_bytes, std::uint32_t) override {
    receive_queue_bytes_ = receive_bytes;
    return true;
  }
  bool SetLine(std::uint32_t baud) override;
  bool SetTimeouts(std::uint32_t timeout_ms) override {
    timeout_ms_ = timeout_ms;
    return true;
  }
  bool Write(const std::uint8_t* data, std::uint32_t count, std::uint32_t& written) override;
  bool Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& received) override;
  void Close() override;

 private:
  bool Rfc2217() const { return address_.protocol == NetworkAddress::Protocol::kRfc2217; }
  Clock::time_point Now() const { return (waits_.clock ? *waits_.clock : SteadyClock()).Now(); }
  bool Interrupted() const { return waits_.interrupt && waits_.interrupt->Triggered(); }
  std::string Peer() const { return PeerName(address_.host, address_.port); }
  bool Lose(const PortFailure& why) {
    lost_ = why;
    RecordPortFailure(why);
    return false;
  }

  // Takes in whatever has arrived (waiting at most `limit` for it): the data is kept, the
  // server's negotiations answered. It never waits to send: answers wait in replies_ for the
  // next moment between two of our messages. False when the connection failed or the interrupt
  // came.
  bool Pump(Millis limit);
  // Hands the waiting answers to the socket, as far as it takes them now. False when the
  // connection failed.
  bool SendReplies();
  // Sends all of the bytes, after the answers that wait; a send that makes no progress for
  // `stall` fails with ETIMEDOUT. While the server takes nothing, what it sends is taken in.
  bool SendAll(const std::vector<std::uint8_t>& bytes, std::optional<std::chrono::microseconds> stall,
               std::uint32_t* progress = nullptr);
  // Sends a setting and waits until the server answers it, by the deadline; the value in force.
  std::optional<std::uint32_t> Ask(Setting setting, std::uint32_t value, Clock::time_point deadline);
  bool Refused(const std::string& what, std::uint32_t asked, std::uint32_t got);
  // How long a send may make no progress before `deadline`.
  std::chrono::microseconds Until(Clock::time_point deadline) const {
    return std::max(std::chrono::microseconds(0),
                    std::chrono::duration_cast<std::chrono::microseconds>(deadline - Now()));
  }
  // Sleeps until the bytes written so far have had time to leave the server's UART.
  void WaitForTheLine(Clock::time_point until);

  std::unique_ptr<TcpConnection> tcp_;
  const NetworkAddress address_;
  const PortWaits waits_;
  const Millis open_timeout_;
  const Clock::time_point open_deadline_;
  Rfc2217Session session_;
  std::deque<std::uint8_t> data_;  // received, not read yet
  std::size_t receive_queue_bytes_ = kReceiveQueueBytes;
  std::vector<std::uint8_t> replies_;  // answers to the server, not sent yet
  bool inside_message_ = false;        // a message of ours is partly sent: no answer may cut in
  std::optional<PortFailure> lost_;    // the connection failed: everything fails so from then on
  std::uint32_t timeout_ms_ = 0;
  std::uint32_t baud_ = 0;
  Clock::time_point line_busy_until_{};
};

bool NetworkPort::Pump(Millis limit) {
  if (lost_) {
    RecordPortFailure(*lost_);
    return false;
  }
  switch (tcp_->WaitReadable(limit)) {
    case TcpConnection::Ready::kYes: break;
    case TcpConnection::Ready::kNotYet: return true;
    case TcpConnection::Ready::kInterrupted: return false;
    case TcpConnection::Ready::kClosed: return Lose(LastPortFailure());
  }
  std::uint8_t buffer[4096];
  const std::ptrdiff_t n = tcp_->Receive(buffer, sizeof buffer);
  if (n < 0) return Lose(LastPortFailure());
  if (n == 0) return true;
  std::vector<std::uint8_t> data, reply;
  if (Rfc2217()) {
    session_.Take(buffer, static_cast<std::size_t>(n), data, reply);
    if (session_.Broken())
      return Lose({PortError::kNotSerial, 0,
                   Peer() + " sent a sub-negotiation of more than " + std::to_string(telnet::kLongestSubnegotiation) +
                       " bytes: not a serial port server"});
  } else {
    data.assign(buffer, buffer + n);
  }
  const std::size_t room = receive_queue_bytes_ - std::min(receive_queue_bytes_, data_.size());
  data_.insert(data_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), room)));
  if (replies_.size() + reply.size() <= kPendingRepliesBytes)
    replies_.insert(replies_.end(), reply.begin(), reply.end());
  return inside_message_ || SendReplies();
}

bool NetworkPort::SendReplies() {
  while (!replies_.empty()) {
    const std::ptrdiff_t n = tcp_->Send(replies_.data(), replies_.size());
    if (n < 0) return Lose(LastPortFailure());
    if (n == 0) break;
    replies_.erase(replies_.begin(), replies_.begin() + n);
  }
  return true;
}

bool NetworkPort::SendAll(const std::vector<std::uint8_t>& bytes, std::optional<std::chrono::microseconds> stall,
                          std::uint32_t* progress) {
  struct Message {
    bool& inside;
    ~Message() { inside = false; }
  } message{inside_message_};
  std::size_t sent = 0;
  Clock::time_point last_progress = Now();
  while (sent < bytes.size() || !replies_.empty()) {
    if (Interrupted()) {
      RecordPortFailure(InterruptedCode());
      return false;
    }
    if (lost_) {
      RecordPortFailure(*lost_);
      return false;
    }
    // The answers that wait go first and whole; then ours, whole, before any new answer.
    std::ptrdiff_t n = 0;
    if (!inside_message_ && !replies_.empty()) {
      const std::size_t before = replies_.size();
      if (!SendReplies()) return false;
      n = static_cast<std::ptrdiff_t>(before - replies_.size());
    } else {
      inside_message_ = true;
      n = tcp_->Send(bytes.data() + sent, bytes.size() - sent);
      if (n < 0) return Lose(LastPortFailure());
      sent += static_cast<std::size_t>(n);
      if (n > 0 && progress) *progress = static_cast<std::uint32_t>(sent);
      if (sent == bytes.size()) inside_message_ = false;
    }
    if (n > 0) {
      last_progress = Now();
      continue;
    }
    if (stall && Now() - last_progress >= *stall) {
      RecordPortFailure(PortError::kTimedOut);
      return false;
    }
    // While the server does not take our bytes it may be waiting for us to take its own.
    switch (tcp_->WaitWritable(Millis(5))) {
      case TcpConnection::Ready::kInterrupted: return false;
      case TcpConnection::Ready::kClosed: return Lose(LastPortFailure());
      default: break;
    }
    if (!Pump(Millis(0))) return false;
  }
  return true;
}

bool NetworkPort::Negotiate() {
  if (!SendAll(session_.Greeting(), Until(open_deadline_))) return false;
  while (!session_.ComPortAgreed()) {
    if (session_.ComPortRefused()) {
      RecordPortFailure(PortError::kNotSerial,
                        Peer() + " refuses RFC 2217 (COM-PORT-OPTION): not a serial port server");
      return false;
    }
    if (Now() >= open_deadline_) {
      RecordPortFailure(PortError::kNotSerial, Peer() + " does not speak RFC 2217 (no COM-PORT-OPTION)");
      return false;
    }
    if (!Pump(Millis(10))) return false;
  }
  return true;
}

std::optional<std::uint32_t> NetworkPort::Ask(Setting setting, std::uint32_t value, Clock::time_point deadline) {
  if (!SendAll(session_.Request(setting, value), Until(deadline))) return std::nullopt;
  while (!session_.Answer(setting)) {
    if (Now() >= deadline) {
      RecordPortFailure(PortError::kTimedOut, "the server at " + Peer() + " did not answer a setting of the line");
      return std::nullopt;
    }
    if (!Pump(Millis(10))) return std::nullopt;
  }
  return session_.Answer(setting);
}

bool NetworkPort::Refused(const std::string& what, std::uint32_t asked, std::uint32_t got) {
  RecordPortFailure(PortError::kUnsupported,
                    "the server set " + std::to_string(got) + " " + what + ", not " + std::to_string(asked));
  return false;
}

void NetworkPort::WaitForTheLine(Clock::time_point until) {
  const Clock::time_point give_up = Now() + kLongestCloseWait;
  while (!Interrupted() && ((Now() < until) || tcp_->Unsent() > 0) && Now() < give_up) Pump(Millis(5));
}

bool NetworkPort::SetLine(std::uint32_t baud) {
  if (!Rfc2217()) {
    // Never asked (see CapabilitiesOf): the serial server's own configuration sets the line.
    RecordPortFailure(PortError::kUnsupported, "a raw TCP port (socket://) cannot set its line");
    return false;
  }
  // The server applies a new rate at once, also to bytes still in its UART: let them leave first.
  // The first line of a port is part of opening it, within the open time-out.
  if (baud_ != 0) WaitForTheLine(line_busy_until_ + kServerMargin);
  const Clock::time_point deadline = baud_ == 0 ? open_deadline_ : Now() + open_timeout_;
  const auto check = [&](Setting setting, std::uint32_t value, const std::string& what) {
    const std::optional<std::uint32_t> got = Ask(setting, value, deadline);
    return got && (*got == value || Refused(what, value, *got));
  };
  if (!check(Setting::kBaudRate, baud, "baud") || !check(Setting::kDataSize, 8, "data bits") ||
      !check(Setting::kParity, Rfc2217Session::kNoParity, "as parity (1 is none)") ||
      !check(Setting::kStopSize, Rfc2217Session::kOneStopBit, "as stop bits (1 is one)") ||
      !check(Setting::kControl, Rfc2217Session::kNoFlowControl, "as flow control (1 is none)"))
    return false;
  // DTR and RTS off. A server on a device without modem lines never answers these: not waited for.
  std::vector<std::uint8_t> lines = session_.Request(Setting::kControl, Rfc2217Session::kDtrOff);
  const std::vector<std::uint8_t> rts = session_.Request(Setting::kControl, Rfc2217Session::kRtsOff);
  lines.insert(lines.end(), rts.begin(), rts.end());
  if (!SendAll(lines, Until(deadline))) return false;
  baud_ = baud;
  return true;
}

bool NetworkPort::Write(const std::uint8_t* data, std::uint32_t count, std::uint32_t& written) {
  written = 0;
  if (count == 0) return true;
  const std::vector<std::uint8_t> wire =
      Rfc2217() ? telnet::Escaped(data, count) : std::vector<std::uint8_t>(data, data + count);
  const WriteStall stall(timeout_ms_, Now());
  std::uint32_t wire_sent = 0;
  const bool ok = SendAll(wire, stall.Remaining(Now()), &wire_sent);
  written = ok ? count : std::min(count, wire_sent);
  if (baud_ != 0) {
    const auto wire_time = std::chrono::microseconds(std::uint64_t{count} * protocol::kBitsPerByte * 1'000'000 / baud_);
    line_busy_until_ =
        std::max(line_busy_until_, Now()) + std::chrono::duration_cast<Clock::time_point::duration>(wire_time);
  }
  return ok;
}

bool NetworkPort::Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& received) {
  received = 0;
  if (count == 0) return true;
  ReadDeadline deadline(timeout_ms_, count, Now());
  for (;;) {
    if (!data_.empty()) {
      const std::size_t take = std::min<std::size_t>(data_.size(), count - received);
      std::copy_n(data_.begin(), take, buffer + received);
      data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(take));
      received += static_cast<std::uint32_t>(take);
      if (received == count) return true;
      deadline.BytesArrived(Now());
    }
    const auto remaining = deadline.Remaining(Now());
    if (remaining && remaining->count() == 0) {
      // Bytes already here are taken even when the time is up, as the platform's rule has it.
      if (!Pump(Millis(0))) return false;
      if (!data_.empty()) continue;
      RecordPortFailure(PortError::kTimedOut);
      return true;
    }
    const Millis wait = remaining ? std::chrono::ceil<Millis>(*remaining) : Millis(50);
    if (!Pump(wait)) return false;
  }
}

void NetworkPort::Close() {
  if (!tcp_) return;
  if (Interrupted()) {
    // As a local port flushes its queues on a stop: the server throws away what it holds.
    if (Rfc2217()) {
      const std::vector<std::uint8_t> purge = session_.Request(Setting::kPurge, Rfc2217Session::kPurgeBoth);
      tcp_->Send(purge.data(), purge.size());
    }
  } else if (baud_ != 0 && !lost_) {
    // As a local port drains: the last bytes leave at the rate they were written at.
    WaitForTheLine(line_busy_until_ + kServerMargin);
  }
  // The server gives the device back its own settings when the client leaves.
  tcp_.reset();
}

}  // namespace

std::unique_ptr<PortTransport> OpenNetworkPort(const NetworkAddress& address, std::uint32_t open_timeout_ms,
                                               const PortWaits& waits) {
  // One bound for all of it: the name looked up, the connection made, the options agreed and the
  // line set.
  const Clock::time_point deadline = (waits.clock ? *waits.clock : SteadyClock()).Now() + Millis(open_timeout_ms);
  std::unique_ptr<TcpConnection> tcp = ConnectTcp(address.host, address.port, Millis(open_timeout_ms), waits);
  if (!tcp) return nullptr;
  auto port = std::make_unique<NetworkPort>(std::move(tcp), address, Millis(open_timeout_ms), deadline, waits);
  if (address.protocol == NetworkAddress::Protocol::kRfc2217 && !port->Negotiate()) return nullptr;
  return port;
}

}  // namespace vobisk
