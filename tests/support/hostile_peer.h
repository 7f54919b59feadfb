#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace vobisk::test {

// A TCP server on 127.0.0.1 that a port text names as rfc2217://127.0.0.1:PORT, and that is no
// serial port server but an attacker, one connection after the other:
//   kOptionFlood:           sends telnet option requests (DO, WILL, DONT, WONT ECHO) without end
//                           and never reads;
//   kEndlessSubnegotiation: agrees to COM-PORT-OPTION, then opens a sub-negotiation that never
//                           ends;
//   kTrickle:               sends a serial port server's greeting a byte every 50 ms, then NOPs,
//                           for ever, and never answers a setting;
//   kAgreesThenSilent:      calls `before_agreeing`, agrees at once, then says and reads nothing.
class HostilePeer {
 public:
  enum class Mode { kOptionFlood, kEndlessSubnegotiation, kTrickle, kAgreesThenSilent };

  explicit HostilePeer(Mode mode, std::function<void()> before_agreeing = {});
  ~HostilePeer();
  HostilePeer(const HostilePeer&) = delete;
  HostilePeer& operator=(const HostilePeer&) = delete;

  const std::string& port_text() const { return port_text_; }
  // Bytes it has sent so far, over all connections.
  long long sent() const { return sent_.load(); }

 private:
  void Serve();
  void Attack(int connection);
  // Sends all of the bytes unless the client goes or the server stops; whether they went.
  bool Send(int connection, const std::string& bytes);

  const Mode mode_;
  const std::function<void()> before_agreeing_;
  int listener_ = -1;
  std::string port_text_;
  std::atomic<bool> stop_{false};
  std::atomic<long long> sent_{0};
  std::thread thread_;
};

}  // namespace vobisk::test
