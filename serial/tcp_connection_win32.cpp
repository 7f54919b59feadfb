// A TCP connection on Windows: a non-blocking Winsock socket, select() in short slices that look
// at the interrupt between them (Winsock cannot wait on a socket and an event handle with select).
// Winsock before the rest of the Windows headers, as it requires.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <memory>
#include <optional>
#include <vector>

#include "serial/bounded_call.h"
#include "serial/clock.h"
#include "serial/interrupt.h"
#include "serial/network_address.h"
#include "serial/port_failure.h"
#include "serial/tcp_connection.h"

namespace vobisk {

namespace {

// Short enough that a stop is seen well within 100 ms.
constexpr std::chrono::milliseconds kSlice{20};

// Winsock needs WSAStartup before any socket call. The function-local static's initializer runs it
// on the first call only, and every later call does nothing.
void StartWinsock() {
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

// True only when an interrupt is given and has triggered; it then records the interrupted failure
// itself, so callers only have to return.
bool Stopped(const PortWaits& waits) {
  if (!waits.interrupt || !waits.interrupt->Triggered()) return false;
  RecordPortFailure(InterruptedCode());
  return true;
}

// select() on one socket for one slice; whether it is ready (write: connected or failed too).
bool Selected(SOCKET socket, bool write, std::chrono::milliseconds limit) {
  // The socket goes into the failure set as well, because Winsock reports a failed non-blocking
  // connect there and not in the write set. The wait is cut to one slice, so a limit of 500 ms
  // waits 20 ms and a limit of 5 ms waits 5 ms; tv_usec then holds 20000. Winsock ignores select's
  // first argument. A result of 0 (time out) or SOCKET_ERROR counts as not ready.
  fd_set ready, failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(socket, &ready);
  FD_SET(socket, &failed);
  const auto slice = std::min(limit, kSlice);
  timeval wait{0, static_cast<long>(std::chrono::microseconds(slice).count())};
  const int n = ::select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, &wait);
  return n > 0;
}

// Owns one non-blocking socket and closes it on destruction; copying is deleted, so only one
// object closes it. Send and Receive each make one call: 0 means try again after a Wait, and -1
// means the connection is gone and the failure is recorded.
class WindowsTcp final : public TcpConnection {
 public:
  WindowsTcp(SOCKET socket, std::string peer, const PortWaits& waits)
      : socket_(socket), peer_(std::move(peer)), waits_(waits) {}
  ~WindowsTcp() override { ::closesocket(socket_); }
  WindowsTcp(const WindowsTcp&) = delete;
  WindowsTcp& operator=(const WindowsTcp&) = delete;

  // May accept fewer bytes than `count`; the return value is what the stack took.
  std::ptrdiff_t Send(const std::uint8_t* data, std::size_t count) override {
    const int n = ::send(socket_, reinterpret_cast<const char*>(data), static_cast<int>(count), 0);
    if (n != SOCKET_ERROR) return n;
    const int code = ::WSAGetLastError();
    return code == WSAEWOULDBLOCK ? 0 : Dropped(code);
  }

  std::ptrdiff_t Receive(std::uint8_t* buffer, std::size_t count) override {
    const int n = ::recv(socket_, reinterpret_cast<char*>(buffer), static_cast<int>(count), 0);
    if (n > 0) return n;
    // recv gives 0 when the peer closed in order; this is reported as WSAECONNRESET, so every kind
    // of close reaches the caller alike.
    if (n == 0) return Dropped(WSAECONNRESET);
    const int code = ::WSAGetLastError();
    return code == WSAEWOULDBLOCK ? 0 : Dropped(code);
  }

  Ready WaitReadable(std::chrono::milliseconds limit) override { return Wait(false, limit); }
  Ready WaitWritable(std::chrono::milliseconds limit) override { return Wait(true, limit); }
  // Nothing is held back here: each Send hands its bytes straight to the socket.
  std::size_t Unsent() const override { return 0; }

 private:
  std::ptrdiff_t Dropped(int code) {
    RecordPortFailure(code, "the connection to " + peer_ + " was closed");
    return -1;
  }

  // The interrupt is checked before and after the single slice, so a stop raised during the wait
  // wins even over a ready socket. kNotYet can come after one 20 ms slice while `limit` still has
  // time left, so the caller loops.
  Ready Wait(bool write, std::chrono::milliseconds limit) {
    if (Stopped(waits_)) return Ready::kInterrupted;
    const bool ready = Selected(socket_, write, limit);
    if (Stopped(waits_)) return Ready::kInterrupted;
    return ready ? Ready::kYes : Ready::kNotYet;
  }

  const SOCKET socket_;
  const std::string peer_;
  const PortWaits waits_;
};

// `addresses` stays empty when `error` is nonzero. The freeaddrinfo deleter frees the list when
// the last copy of the pointer goes.
struct Lookup {
  std::shared_ptr<addrinfo> addresses;
  int error = 0;
};

Lookup Resolve(const std::string& host, const std::string& port) {
  addrinfo hints{};
  // AF_UNSPEC asks for IPv4 and IPv6 addresses alike; SOCK_STREAM limits the list to TCP.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  Lookup lookup;
  lookup.error = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (lookup.error == 0) lookup.addresses.reset(found, ::freeaddrinfo);
  return lookup;
}

// One non-blocking connect: the socket, or INVALID_SOCKET with `code` set (WSAETIMEDOUT when the
// time ran out, ERROR_CANCELLED on the interrupt).
SOCKET ConnectOne(const addrinfo& address, const Clock& clock, Clock::time_point give_up, const PortWaits& waits,
                  int& code) {
  const SOCKET socket = ::socket(address.ai_family, address.ai_socktype, address.ai_protocol);
  if (socket == INVALID_SOCKET) {
    code = ::WSAGetLastError();
    return INVALID_SOCKET;
  }
  // Each failed attempt closes its own socket, so trying the next address leaves none behind.
  const auto fail = [&](int error) {
    ::closesocket(socket);
    code = error;
    return INVALID_SOCKET;
  };
  // Non-blocking, so connect returns at once with WSAEWOULDBLOCK and the wait can be cut into
  // slices that watch the interrupt.
  u_long non_blocking = 1;
  ::ioctlsocket(socket, FIONBIO, &non_blocking);
  if (::connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) return socket;
  if (::WSAGetLastError() != WSAEWOULDBLOCK) return fail(::WSAGetLastError());
  // Each pass checks the interrupt, takes the time left and waits at most one slice. With 75 ms
  // left, it waits 20, 20, 20 and 15 ms, and then left is at most 0, which gives WSAETIMEDOUT.
  for (;;) {
    if (waits.interrupt && waits.interrupt->Triggered()) return fail(InterruptedCode());
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - clock.Now());
    if (left.count() <= 0) return fail(WSAETIMEDOUT);
    if (!Selected(socket, true, left)) continue;
    // Ready for writing means connected or failed; SO_ERROR tells which, 0 meaning connected.
    int error = 0;
    int length = sizeof error;
    ::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
    return error == 0 ? socket : fail(error);
  }
}

}  // namespace

// An address that getnameinfo cannot turn into numeric text is skipped. A failed lookup leaves the
// list empty.
std::vector<std::string> NumericAddresses(const std::string& host, const std::string& port) {
  StartWinsock();
  std::vector<std::string> found;
  const Lookup lookup = Resolve(host, port);
  for (const addrinfo* at = lookup.addresses.get(); at != nullptr; at = at->ai_next)
    if (char text[NI_MAXHOST] = {}; ::getnameinfo(at->ai_addr, static_cast<socklen_t>(at->ai_addrlen), text,
                                                  sizeof text, nullptr, 0, NI_NUMERICHOST) == 0)
      found.emplace_back(text);
  return found;
}

std::unique_ptr<TcpConnection> ConnectTcp(const std::string& host, const std::string& port,
                                          std::chrono::milliseconds limit, const PortWaits& waits) {
  StartWinsock();
  // One deadline covers both the name lookup and every connect attempt that follows.
  const Clock& clock = waits.clock ? *waits.clock : SteadyClock();
  const Clock::time_point give_up = clock.Now() + limit;
  const std::string peer = PeerName(host, port);
  const std::optional<Lookup> lookup =
      BoundedCall<Lookup>([host, port] { return Resolve(host, port); }, clock, give_up, waits.interrupt);
  // An empty result means the deadline or the interrupt came first; Stopped records the interrupt,
  // and otherwise a time out is recorded.
  if (!lookup) {
    if (!Stopped(waits)) RecordPortFailure(WSAETIMEDOUT, "no answer from the name service for " + host);
    return nullptr;
  }
  // The lookup finished but failed; every error it returned is reported as an unknown host.
  if (!lookup->addresses) {
    RecordPortFailure(WSAHOST_NOT_FOUND, "no host " + host + " is known");
    return nullptr;
  }
  // A default only. Each failing ConnectOne overwrites it, so the message describes the last
  // address tried.
  int code = WSAECONNREFUSED;
  for (const addrinfo* address = lookup->addresses.get(); address != nullptr; address = address->ai_next) {
    const SOCKET socket = ConnectOne(*address, clock, give_up, waits, code);
    if (socket != INVALID_SOCKET) {
      // TCP_NODELAY sends small writes at once instead of holding them to be merged.
      BOOL on = TRUE;
      ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
      return std::make_unique<WindowsTcp>(socket, peer, waits);
    }
    // A time out or an interrupt ends the loop, because the shared deadline is spent or a stop was
    // asked for. Other errors move on to the next address.
    if (code == InterruptedCode() || code == WSAETIMEDOUT) break;
  }
  if (code == InterruptedCode())
    RecordPortFailure(code);
  else if (code == WSAETIMEDOUT)
    RecordPortFailure(code, "no answer from " + peer + " within " + std::to_string(limit.count()) + " ms");
  else if (code == WSAECONNREFUSED)
    RecordPortFailure(code, "the connection to " + peer + " was refused: nothing listens there");
  else
    RecordPortFailure(code, "cannot reach " + peer + ": " + SystemErrorText(code));
  return nullptr;
}

}  // namespace vobisk
