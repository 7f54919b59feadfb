/*
 * Runs a loopback TCP listener on a thread of its own that serves one connection at a time with
 * the misbehaviour its mode picks, and counts every byte it manages to send. The constructor
 * binds, reads back the port, builds the port text and only then starts the thread. The destructor
 * sets stop_, joins the thread and closes the listener. Send and the poll in Serve both look at
 * stop_ at least every 20 ms, so the join does not wait on a client.
 */
#include "tests/support/hostile_peer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace vobisk::test {

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// What ser2net sends on connecting: WILL/DO SGA, WILL ECHO, DONT ECHO, DO/WILL BINARY, DO 44.
const std::string kServerGreeting =
    "\xFF\xFB\x03\xFF\xFD\x03\xFF\xFB\x01\xFF\xFE\x01\xFF\xFD\x00\xFF\xFB\x00\xFF\xFD\x2C"s;
// DO ECHO, WILL ECHO, DONT ECHO, WONT ECHO: each asks for an answer.
const std::string kOptionRequests = "\xFF\xFD\x01\xFF\xFB\x01\xFF\xFE\x01\xFF\xFC\x01"s;

std::string Repeated(const std::string& piece, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += piece;
  return all;
}

}  // namespace

HostilePeer::HostilePeer(Mode mode, std::function<void()> before_agreeing)
    : mode_(mode), before_agreeing_(std::move(before_agreeing)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  ::listen(listener_, 8);
  // The zeroed address asked for port 0, so the kernel chose one; getsockname wrote it back in
  // network order, hence ntohs before it goes into the text.
  port_text_ = "rfc2217://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  // Started last, once listener_ and port_text_ are set, because Serve uses the listener at once.
  thread_ = std::thread([this] { Serve(); });
}

HostilePeer::~HostilePeer() {
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

void HostilePeer::Serve() {
  while (!stop_) {
    pollfd wait{listener_, POLLIN, 0};
    // A 20 ms wait, so that stop_ is still looked at when no client comes.
    if (::poll(&wait, 1, 20) <= 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection < 0) continue;
    // Connections are served in turn: a second client waits in the backlog until this one has
    // ended.
    Attack(connection);
    ::close(connection);
  }
}

bool HostilePeer::Send(int connection, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    if (stop_) return false;
    const ssize_t n = ::send(connection, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      // Counted as the bytes go, so sent() also includes the part of a buffer that went out before
      // the client left.
      sent_ += n;
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    // Full: wait for room, and notice a client that has gone.
    pollfd wait{connection, POLLOUT, 0};
    ::poll(&wait, 1, 20);
    // A hang-up or an error on the socket ends the sending; otherwise the loop retries after at
    // most 20 ms.
    if (wait.revents & (POLLERR | POLLHUP)) return false;
  }
  return true;
}

void HostilePeer::Attack(int connection) {
  // A client that has gone shows as readable with nothing to read; the attacker reads nothing else.
  const auto client_gone = [connection] {
    char byte;
    // MSG_PEEK leaves any byte the client sent in place, and MSG_DONTWAIT keeps the check from
    // blocking; only the 0 of an orderly close counts as gone.
    return ::recv(connection, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  };
  switch (mode_) {
    case Mode::kOptionFlood: {
      const std::string flood = Repeated(kOptionRequests, 4000);
      while (Send(connection, flood)) {
      }
      return;
    }
    case Mode::kEndlessSubnegotiation: {
      if (!Send(connection, kServerGreeting + "\xFF\xFA\x2C\x65"s)) return;
      const std::string endless(4096, '\x20');
      while (Send(connection, endless)) {
      }
      return;
    }
    case Mode::kTrickle: {
      const std::string greeting = kServerGreeting;
      for (std::size_t at = 0; !stop_ && !client_gone(); ++at) {
        // The index walks the greeting one byte per pass; once past its end, each pass sends the
        // same two bytes until the client goes or the server stops.
        if (!Send(connection, at < greeting.size() ? greeting.substr(at, 1) : std::string("\xFF\xF1", 2))) return;
        std::this_thread::sleep_for(50ms);
      }
      return;
    }
    case Mode::kAgreesThenSilent:
      // Runs on the server thread, before anything at all is sent on this connection.
      if (before_agreeing_) before_agreeing_();
      if (!Send(connection, kServerGreeting)) return;
      while (!stop_ && !client_gone()) std::this_thread::sleep_for(5ms);
      return;
  }
}

}  // namespace vobisk::test
