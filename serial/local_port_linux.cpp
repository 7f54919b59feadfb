// A serial device of this machine, on Linux: termios for the line, poll(2) for the time-outs,
// flock(2) and TIOCEXCL for exclusive use.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>

#include "serial/clock.h"
#include "serial/device_path.h"
#include "serial/interrupt.h"
#include "serial/modem_lines_linux.h"
#include "serial/port_failure.h"
#include "serial/port_transport.h"
#include "serial/read_deadline.h"

namespace vobisk {

namespace {

bool Fail(int code) {
  RecordPortFailure(code);
  return false;
}

std::optional<speed_t> SpeedFor(std::uint32_t baud) {
  switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    case 1152000: return B1152000;
    case 1500000: return B1500000;
    case 2000000: return B2000000;
    case 2500000: return B2500000;
    case 3000000: return B3000000;
    case 3500000: return B3500000;
    case 4000000: return B4000000;
    default: return std::nullopt;
  }
}

// A missing ioctl on a device without modem lines or serial driver (a pseudo-terminal, say) is
// no fault of the line.
bool NotSupportedHere(int code) { return code == ENOTTY || code == EINVAL || code == ENOSYS; }

int IoctlRetry(int fd, unsigned long request, void* arg) {
  int r;
  do r = ::ioctl(fd, request, arg);
  while (r < 0 && errno == EINTR);
  return r;
}

int SystemModemLineIoctl(int fd, unsigned long request, int* lines) { return IoctlRetry(fd, request, lines); }

std::atomic<platform::ModemLineIoctl> modem_line_ioctl{SystemModemLineIoctl};

enum class Readiness { kReady, kNotYet, kInterrupted, kHungUp, kFailed };

// Waits until fd is ready for `events`, the interrupt is triggered, or timeout_ms pass (-1: no
// limit). A signal that lands in the wait counts as "not yet": the interrupt decides.
Readiness WaitUntilReady(int fd, short events, const Interrupt* interrupt, int timeout_ms) {
  pollfd waits[2] = {{fd, events, 0}, {interrupt ? static_cast<int>(interrupt->WaitHandle()) : -1, POLLIN, 0}};
  const int ready = ::poll(waits, interrupt ? 2 : 1, timeout_ms);
  if (interrupt && interrupt->Triggered()) return Readiness::kInterrupted;
  if (ready < 0) return errno == EINTR ? Readiness::kNotYet : Readiness::kFailed;
  if (waits[0].revents & events) return Readiness::kReady;
  if (waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return Readiness::kHungUp;
  return Readiness::kNotYet;
}

// A wait sleeps at most this long before it looks at its clock again, so that a clock other than
// the steady one (a test's) decides the time-outs.
constexpr std::int64_t kLongestSleepMs = 50;

int SleepMs(const std::optional<std::chrono::microseconds>& remaining) {
  if (!remaining) return static_cast<int>(kLongestSleepMs);
  return static_cast<int>(std::min<std::int64_t>((remaining->count() + 999) / 1000, kLongestSleepMs));
}

class LocalPort final : public PortTransport {
 public:
  LocalPort(int fd, const PortWaits& waits) : fd_(fd), waits_(waits) {}
  ~LocalPort() override { Release(); }
  LocalPort(const LocalPort&) = delete;
  LocalPort& operator=(const LocalPort&) = delete;

  // Takes the device for ourselves: the lock and the terminal's exclusive flag.
  bool TakeExclusively();

  bool SetLine(std::uint32_t baud) override;
  bool SetTimeouts(std::uint32_t timeout_ms) override {
    timeout_ms_ = timeout_ms;
    return true;
  }
  bool Write(const std::uint8_t* data, std::uint32_t count, std::uint32_t& written) override;
  bool Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& received) override;
  void Close() override { Release(); }

 private:
  const Clock& TheClock() const { return waits_.clock ? *waits_.clock : SteadyClock(); }
  void Release();

  int fd_;
  const PortWaits waits_;
  bool is_terminal_ = false;
  termios saved_{};  // settings before we touched the line, put back on close
  bool touched_ = false;
  bool we_set_exclusive_ = false;
  std::uint32_t timeout_ms_ = 0;
};

bool LocalPort::TakeExclusively() {
  // flock stops another copy of this program even as root; TIOCEXCL stops programs that do not
  // lock, except root. A terminal already marked exclusive is held by somebody: root would get
  // past the flag, so it is checked here as well.
  if (::flock(fd_, LOCK_EX | LOCK_NB) < 0) return Fail(errno == EWOULDBLOCK ? EBUSY : errno);
  if (::tcgetattr(fd_, &saved_) == 0) {
    is_terminal_ = true;
    int exclusive = 0;
    if (::ioctl(fd_, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) return Fail(EBUSY);
    // A terminal that knows no exclusive flag (an emulated one) still has the lock.
    if (::ioctl(fd_, TIOCEXCL) == 0)
      we_set_exclusive_ = true;
    else if (!NotSupportedHere(errno))
      return Fail(errno);
  }
  return true;
}

bool LocalPort::SetLine(std::uint32_t baud) {
  if (!is_terminal_) return Fail(ENOTTY);
  const std::optional<speed_t> speed = SpeedFor(baud);
  if (!speed) return Fail(EINVAL);

  // Raw: no character is translated, dropped or taken as flow control (0x11 and 0x13 are
  // data); 8N1; modem status ignored; each read returns what has arrived.
  termios tio{};
  tio.c_cflag = CS8 | CREAD | CLOCAL;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, *speed) < 0 || ::cfsetospeed(&tio, *speed) < 0) return Fail(EINVAL);
  touched_ = true;
  if (::tcsetattr(fd_, TCSANOW, &tio) < 0) return Fail(errno);

  // tcsetattr succeeds when any part was taken; check what the driver really set.
  termios now{};
  if (::tcgetattr(fd_, &now) < 0) return Fail(errno);
  const tcflag_t kLineBits = CSIZE | PARENB | CSTOPB | CRTSCTS;
  if (::cfgetospeed(&now) != *speed || ::cfgetispeed(&now) != *speed || (now.c_cflag & kLineBits) != CS8 ||
      (now.c_iflag & (IXON | IXOFF | IXANY)) != 0)
    return Fail(EINVAL);

  int lines = TIOCM_DTR | TIOCM_RTS;
  if (modem_line_ioctl.load()(fd_, TIOCMBIC, &lines) < 0 && !NotSupportedHere(errno)) return Fail(errno);

  // USB adapters hold a lone byte up to their latency timer (16 ms on FTDI) unless asked.
  serial_struct serial{};
  if (IoctlRetry(fd_, TIOCGSERIAL, &serial) == 0 && !(serial.flags & ASYNC_LOW_LATENCY)) {
    serial.flags |= ASYNC_LOW_LATENCY;
    IoctlRetry(fd_, TIOCSSERIAL, &serial);
  }
  return true;
}

bool LocalPort::Write(const std::uint8_t* data, std::uint32_t count, std::uint32_t& written) {
  written = 0;
  const Clock& clock = TheClock();
  WriteStall stall(timeout_ms_, clock.Now());
  while (written < count) {
    const ssize_t n = ::write(fd_, data + written, count - written);
    if (n > 0) {
      written += static_cast<std::uint32_t>(n);
      stall.BytesWent(clock.Now());
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno != EAGAIN) return Fail(n < 0 ? errno : EIO);
    // The driver's queue is full: a device that takes nothing for the stall limit is not reading.
    const auto remaining = stall.Remaining(clock.Now());
    if (remaining && remaining->count() == 0) return Fail(ETIMEDOUT);
    switch (WaitUntilReady(fd_, POLLOUT, waits_.interrupt, SleepMs(remaining))) {
      case Readiness::kInterrupted: return Fail(EINTR);
      case Readiness::kHungUp: return Fail(EIO);
      case Readiness::kFailed: return Fail(errno);
      case Readiness::kReady:
      case Readiness::kNotYet: break;
    }
  }
  return true;
}

bool LocalPort::Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& received) {
  received = 0;
  if (count == 0) return true;
  const Clock& clock = TheClock();
  ReadDeadline deadline(timeout_ms_, count, clock.Now());
  for (;;) {
    const auto remaining = deadline.Remaining(clock.Now());
    const bool time_up = remaining && remaining->count() == 0;
    // Bytes already there are taken even when the time is up, as the platform's rule has it.
    switch (WaitUntilReady(fd_, POLLIN, waits_.interrupt, time_up ? 0 : SleepMs(remaining))) {
      case Readiness::kInterrupted: return Fail(EINTR);
      case Readiness::kHungUp: return Fail(EIO);  // an unplugged adapter, a closed master
      case Readiness::kFailed: return Fail(errno);
      case Readiness::kNotYet: break;
      case Readiness::kReady: {
        const ssize_t n = ::read(fd_, buffer + received, count - received);
        if (n > 0) {
          received += static_cast<std::uint32_t>(n);
          if (received == count) return true;
          deadline.BytesArrived(clock.Now());
          continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
        // End of file on a terminal: the other side is gone (pseudo-terminal master closed).
        return Fail(n < 0 ? errno : EIO);
      }
    }
    if (time_up) break;
  }
  RecordPortFailure(ETIMEDOUT);
  return true;
}

void LocalPort::Release() {
  if (fd_ < 0) return;
  const bool interrupted = waits_.interrupt && waits_.interrupt->Triggered();
  if (touched_) {
    // Drain first: bytes still in the UART must leave at the rate they were written at. A run
    // stopped from outside does not wait for the rest of a packet the device will not use.
    if (interrupted) ::tcflush(fd_, TCIOFLUSH);
    ::tcsetattr(fd_, interrupted ? TCSANOW : TCSADRAIN, &saved_);
  }
  // TIOCEXCL belongs to the terminal and would outlive our descriptor, locking out our own next
  // open for anybody without CAP_SYS_ADMIN while somebody else keeps the terminal open.
  if (we_set_exclusive_) ::ioctl(fd_, TIOCNXCL);
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

// The lowest free descriptor a program gets when its standard ones were closed would make the
// port its standard output: nothing but the port's own bytes may ever go on the line.
int AboveStandardDescriptors(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

}  // namespace

platform::ModemLineIoctl platform::ReplaceModemLineIoctl(ModemLineIoctl call) {
  return modem_line_ioctl.exchange(call);
}

// The kernel's terminal layer keeps queues of its own size.
PortCapabilities LocalCapabilities() { return {.sets_line = true, .drives_modem_lines = true, .sizes_queues = false}; }

std::unique_ptr<PortTransport> OpenLocalPort(const PortName& name, const PortWaits& waits) {
  const std::string file = name.Device();
  if (file.empty()) {
    RecordPortFailure(ENOENT);
    return nullptr;
  }
  // Non-blocking, so that a port without carrier cannot hold up the open, and so that every wait
  // is a poll that also watches the interrupt.
  const int fd = AboveStandardDescriptors(::open(file.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (fd < 0) {
    RecordPortFailure(errno);
    return nullptr;
  }
  auto port = std::make_unique<LocalPort>(fd, waits);
  if (!port->TakeExclusively()) {
    const PortFailure why = LastPortFailure();
    port.reset();
    RecordPortFailure(why);
    return nullptr;
  }
  return port;
}

}  // namespace vobisk
