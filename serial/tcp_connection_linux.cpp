// A TCP connection on Linux: a non-blocking socket, poll(2) on it and on the interrupt's eventfd.
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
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

// A wait sleeps at most this long before it looks at its clock again (a test's clock decides).
constexpr std::chrono::milliseconds kLongestSleep{50};

// Owns a connected non-blocking socket and closes it on destruction; copying is deleted so the
// descriptor is closed exactly once.
class LinuxTcp final : public TcpConnection {
 public:
  LinuxTcp(int fd, std::string peer, const PortWaits& waits) : fd_(fd), peer_(std::move(peer)), waits_(waits) {}
  ~LinuxTcp() override { ::close(fd_); }
  LinuxTcp(const LinuxTcp&) = delete;
  LinuxTcp& operator=(const LinuxTcp&) = delete;

  std::ptrdiff_t Send(const std::uint8_t* data, std::size_t count) override {
    // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE; the failure comes back as
    // an error and is recorded.
    const ssize_t n = ::send(fd_, data, count, MSG_NOSIGNAL);
    if (n >= 0) return n;
    // A full send buffer or a signal counts as 0 bytes sent, so the caller waits with WaitWritable
    // and tries again.
    if (errno == EAGAIN || errno == EINTR) return 0;
    return Dropped(errno);
  }

  std::ptrdiff_t Receive(std::uint8_t* buffer, std::size_t count) override {
    const ssize_t n = ::recv(fd_, buffer, count, 0);
    if (n > 0) return n;
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    // recv returning 0 means the peer closed; it is recorded as ECONNRESET so that both closing
    // and failing give -1.
    return Dropped(n == 0 ? ECONNRESET : errno);
  }

  Ready WaitReadable(std::chrono::milliseconds limit) override { return Wait(POLLIN, limit); }
  Ready WaitWritable(std::chrono::milliseconds limit) override { return Wait(POLLOUT, limit); }

  std::size_t Unsent() const override {
    int queued = 0;
    // SIOCOUTQ gives the bytes still in the send queue; a failing ioctl or a non-positive count
    // yields 0.
    return ::ioctl(fd_, SIOCOUTQ, &queued) == 0 && queued > 0 ? static_cast<std::size_t>(queued) : 0;
  }

 private:
  // Records the failure with the peer's name and returns -1, the value Send and Receive pass on.
  std::ptrdiff_t Dropped(int code) {
    RecordPortFailure(code, "the connection to " + peer_ + " was closed");
    return -1;
  }

  Ready Wait(short events, std::chrono::milliseconds limit) {
    const Interrupt* interrupt = waits_.interrupt;
    pollfd waits[2] = {{fd_, events, 0}, {interrupt ? static_cast<int>(interrupt->WaitHandle()) : -1, POLLIN, 0}};
    // Sleeps at most 50 ms per call: with a limit of 200 ms and nothing ready, it returns kNotYet
    // after 50 ms and the caller calls again.
    const int ready = ::poll(waits, interrupt ? 2 : 1, static_cast<int>(std::min(limit, kLongestSleep).count()));
    // The interrupt is checked first, so it wins even when the socket became ready in the same
    // poll.
    if (interrupt && interrupt->Triggered()) {
      RecordPortFailure(InterruptedCode());
      return Ready::kInterrupted;
    }
    // A poll error or a signal counts as not ready, like a time-out.
    if (ready <= 0) return Ready::kNotYet;
    if (waits[0].revents & events) return Ready::kYes;
    // Checked only after the wanted event, so data still readable is taken before a hang-up is
    // reported.
    if (waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      Dropped(ECONNRESET);
      return Ready::kClosed;
    }
    return Ready::kNotYet;
  }

  const int fd_;
  const std::string peer_;
  // A copy of the waits; the interrupt and clock it points to must outlive the connection.
  const PortWaits waits_;
};

// The outcome of one non-blocking connect: the socket, or -1 with errno set (ETIMEDOUT when the
// time ran out, EINTR on the interrupt).
int ConnectOne(const addrinfo& address, const Clock& clock, Clock::time_point give_up, const Interrupt* interrupt) {
  // Non-blocking from the start, so connect returns at once with EINPROGRESS and the loop below
  // can watch the interrupt and the deadline.
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
  if (fd < 0) return -1;
  // Closes the socket and sets errno, the channel through which ConnectTcp reads the reason.
  const auto fail = [fd](int code) {
    ::close(fd);
    errno = code;
    return -1;
  };
  if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return fd;
  if (errno != EINPROGRESS) return fail(errno);
  for (;;) {
    // Interrupt and deadline are checked before each poll, so at most about 50 ms pass after
    // either.
    if (interrupt && interrupt->Triggered()) return fail(EINTR);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - clock.Now());
    if (left.count() <= 0) return fail(ETIMEDOUT);
    pollfd waits[2] = {{fd, POLLOUT, 0}, {interrupt ? static_cast<int>(interrupt->WaitHandle()) : -1, POLLIN, 0}};
    // No event yet, or a signal: loop to check the interrupt and the deadline again.
    if (::poll(waits, interrupt ? 2 : 1, static_cast<int>(std::min(left, kLongestSleep).count())) <= 0) continue;
    // Writable, an error or a hang-up all mean the connect finished; SO_ERROR tells which.
    if (!(waits[0].revents & (POLLOUT | POLLERR | POLLHUP))) continue;
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    // SO_ERROR 0 means connected; any other code, such as ECONNREFUSED, closes this socket and is
    // passed back in errno.
    return error == 0 ? fd : fail(error);
  }
}

struct Lookup {
  std::shared_ptr<addrinfo> addresses;
  // The getaddrinfo result; when it is nonzero, addresses stays empty.
  int error = 0;  // EAI_*
};

Lookup Resolve(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  Lookup lookup;
  lookup.error = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  // freeaddrinfo runs when the last owner lets go, so copies of the Lookup share one list.
  if (lookup.error == 0) lookup.addresses.reset(found, ::freeaddrinfo);
  return lookup;
}

}  // namespace

std::vector<std::string> NumericAddresses(const std::string& host, const std::string& port) {
  std::vector<std::string> found;
  const Lookup lookup = Resolve(host, port);
  // Each address is turned back into numeric text. An address getnameinfo cannot format is
  // skipped, and a failed lookup gives an empty list.
  for (const addrinfo* at = lookup.addresses.get(); at != nullptr; at = at->ai_next)
    if (char text[NI_MAXHOST] = {}; ::getnameinfo(at->ai_addr, static_cast<socklen_t>(at->ai_addrlen), text,
                                                  sizeof text, nullptr, 0, NI_NUMERICHOST) == 0)
      found.emplace_back(text);
  return found;
}

std::unique_ptr<TcpConnection> ConnectTcp(const std::string& host, const std::string& port,
                                          std::chrono::milliseconds limit, const PortWaits& waits) {
  // One deadline covers both the name lookup and every connect attempt.
  const Clock& clock = waits.clock ? *waits.clock : SteadyClock();
  const Clock::time_point give_up = clock.Now() + limit;
  const std::string peer = PeerName(host, port);
  // The lookup runs under BoundedCall against the same deadline and interrupt; an empty result is
  // taken below as the interrupt or the time running out.
  const std::optional<Lookup> lookup =
      BoundedCall<Lookup>([host, port] { return Resolve(host, port); }, clock, give_up, waits.interrupt);
  if (!lookup) {
    if (waits.interrupt && waits.interrupt->Triggered())
      RecordPortFailure(EINTR);
    else
      RecordPortFailure(ETIMEDOUT, "no answer from the name service for " + host);
    return nullptr;
  }
  if (!lookup->addresses) {
    RecordPortFailure(ENOENT, lookup->error == EAI_NONAME
                                  ? "no host " + host + " is known"
                                  : "cannot look up " + host + ": " + ::gai_strerror(lookup->error));
    return nullptr;
  }
  // The check above leaves at least one address, so each attempt overwrites this value and the
  // last address's reason is the one reported.
  int code = ECONNREFUSED;
  for (const addrinfo* address = lookup->addresses.get(); address != nullptr; address = address->ai_next) {
    const int fd = ConnectOne(*address, clock, give_up, waits.interrupt);
    // TCP_NODELAY sends small writes at once instead of collecting them; its result is not
    // checked.
    if (fd >= 0) {
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      return std::make_unique<LinuxTcp>(fd, peer, waits);
    }
    code = errno;
    // The interrupt or the shared deadline running out ends the search. Other failures, such as a
    // refusal on one address, move on to the next.
    if (code == EINTR || code == ETIMEDOUT) break;
  }
  // Each reason gets words that name the peer; the interrupt alone is recorded without text.
  switch (code) {
    case EINTR: RecordPortFailure(code); break;
    case ETIMEDOUT:
      RecordPortFailure(code, "no answer from " + peer + " within " + std::to_string(limit.count()) + " ms");
      break;
    case ECONNREFUSED:
      RecordPortFailure(code, "the connection to " + peer + " was refused: nothing listens there");
      break;
    default: RecordPortFailure(code, "cannot reach " + peer + ": " + SystemErrorText(code)); break;
  }
  return nullptr;
}

}  // namespace vobisk
