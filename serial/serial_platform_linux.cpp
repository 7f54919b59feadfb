// The serial layer on Linux: termios for the line, poll(2) for the read time-outs, flock(2) and
// TIOCEXCL for exclusive use.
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
#include "serial/read_deadline.h"
#include "serial/serial_platform.h"

namespace vobisk::platform {

namespace {

// What the backend keeps for an open device; the handle points to it.
struct PosixPort {
  int fd = -1;
  bool is_terminal = false;
  termios saved{};  // settings before we touched the line, put back on close
  bool we_set_exclusive = false;
  std::uint32_t read_timeout_ms = 0;
};

PosixPort* Port(Handle handle) {
  if (handle == kInvalidHandle || handle == 0) return nullptr;
  return reinterpret_cast<PosixPort*>(handle);
}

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

std::atomic<ModemLineIoctl> modem_line_ioctl{SystemModemLineIoctl};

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

// A read sleeps at most this long before it looks at its clock again, so that a clock other than
// the steady one (a test's) decides the time-outs.
constexpr std::int64_t kLongestSleepMs = 50;

int SleepMs(const std::optional<std::chrono::microseconds>& remaining) {
  if (!remaining) return static_cast<int>(kLongestSleepMs);
  return static_cast<int>(std::min<std::int64_t>((remaining->count() + 999) / 1000, kLongestSleepMs));
}

void ReleasePort(PosixPort* port, bool interrupted) {
  if (port->is_terminal) {
    // Drain first: bytes still in the UART must leave at the rate they were written at. A run
    // stopped from outside does not wait for the rest of a packet the device will not use.
    if (interrupted) ::tcflush(port->fd, TCIOFLUSH);
    ::tcsetattr(port->fd, interrupted ? TCSANOW : TCSADRAIN, &port->saved);
    // TIOCEXCL belongs to the terminal and would outlive our descriptor, locking out our own
    // next open for anybody without CAP_SYS_ADMIN while somebody else keeps the terminal open.
    if (port->we_set_exclusive) ::ioctl(port->fd, TIOCNXCL);
  }
  ::flock(port->fd, LOCK_UN);
  ::close(port->fd);
  delete port;
}

}  // namespace

ModemLineIoctl ReplaceModemLineIoctl(ModemLineIoctl call) { return modem_line_ioctl.exchange(call); }

Handle OpenExclusive(const char* device_path) {
  const std::optional<std::string> file = ResolveDevicePath(device_path ? device_path : "");
  if (!file) {
    RecordPortFailure(ENOENT);
    return kInvalidHandle;
  }
  // Non-blocking, so that a port without carrier cannot hold up the open, and so that every wait
  // is a poll that also watches the interrupt.
  const int fd = ::open(file->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    RecordPortFailure(errno);
    return kInvalidHandle;
  }
  auto* port = new PosixPort;
  port->fd = fd;
  auto refuse = [&](int code) {
    ::close(fd);
    delete port;
    RecordPortFailure(code);
    return kInvalidHandle;
  };

  // flock stops another copy of this program even as root; TIOCEXCL stops programs that do not
  // lock, except root. A terminal already marked exclusive is held by somebody: root would get
  // past the flag, so it is checked here as well.
  if (::flock(fd, LOCK_EX | LOCK_NB) < 0) return refuse(errno == EWOULDBLOCK ? EBUSY : errno);
  if (::tcgetattr(fd, &port->saved) == 0) {
    port->is_terminal = true;
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) return refuse(EBUSY);
    if (::ioctl(fd, TIOCEXCL) < 0) return refuse(errno);
    port->we_set_exclusive = true;
  }
  return reinterpret_cast<Handle>(port);
}

bool SetupQueues(Handle handle, std::uint32_t, std::uint32_t) {
  // The kernel's queues have fixed sizes; there is nothing to ask for.
  return Port(handle) ? true : Fail(EBADF);
}

bool ApplyLineSettings(Handle handle, std::uint32_t baud) {
  PosixPort* port = Port(handle);
  if (!port) return Fail(EBADF);
  if (!port->is_terminal) return Fail(ENOTTY);
  const std::optional<speed_t> speed = SpeedFor(baud);
  if (!speed) return Fail(EINVAL);

  // Raw: no character is translated, dropped or taken as flow control (0x11 and 0x13 are
  // data); 8N1; modem status ignored; each read returns what has arrived.
  termios tio{};
  tio.c_cflag = CS8 | CREAD | CLOCAL;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, *speed) < 0 || ::cfsetospeed(&tio, *speed) < 0) return Fail(EINVAL);
  if (::tcsetattr(port->fd, TCSANOW, &tio) < 0) return Fail(errno);

  // tcsetattr succeeds when any part was taken; check what the driver really set.
  termios now{};
  if (::tcgetattr(port->fd, &now) < 0) return Fail(errno);
  const tcflag_t kLineBits = CSIZE | PARENB | CSTOPB | CRTSCTS;
  if (::cfgetospeed(&now) != *speed || ::cfgetispeed(&now) != *speed || (now.c_cflag & kLineBits) != CS8 ||
      (now.c_iflag & (IXON | IXOFF | IXANY)) != 0)
    return Fail(EINVAL);

  int lines = TIOCM_DTR | TIOCM_RTS;
  if (modem_line_ioctl.load()(port->fd, TIOCMBIC, &lines) < 0 && !NotSupportedHere(errno)) return Fail(errno);

  // USB adapters hold a lone byte up to their latency timer (16 ms on FTDI) unless asked.
  serial_struct serial{};
  if (IoctlRetry(port->fd, TIOCGSERIAL, &serial) == 0 && !(serial.flags & ASYNC_LOW_LATENCY)) {
    serial.flags |= ASYNC_LOW_LATENCY;
    IoctlRetry(port->fd, TIOCSSERIAL, &serial);
  }
  return true;
}

bool ApplyReadTimeouts(Handle handle, std::uint32_t timeout_ms) {
  PosixPort* port = Port(handle);
  if (!port) return Fail(EBADF);
  port->read_timeout_ms = timeout_ms;
  return true;
}

bool WriteBytes(Handle handle, const std::uint8_t* data, std::uint32_t count, std::uint32_t& written,
                const PortWaits& waits) {
  written = 0;
  PosixPort* port = Port(handle);
  if (!port) return Fail(EBADF);
  while (written < count) {
    const ssize_t n = ::write(port->fd, data + written, count - written);
    if (n > 0) {
      written += static_cast<std::uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno != EAGAIN) return Fail(n < 0 ? errno : EIO);
    // The driver's queue is full: writes have no time-out, only the interrupt ends the wait.
    switch (WaitUntilReady(port->fd, POLLOUT, waits.interrupt, -1)) {
      case Readiness::kInterrupted: return Fail(EINTR);
      case Readiness::kHungUp: return Fail(EIO);
      case Readiness::kFailed: return Fail(errno);
      case Readiness::kReady:
      case Readiness::kNotYet: break;
    }
  }
  return true;
}

bool ReadBytes(Handle handle, std::uint8_t* buffer, std::uint32_t count, std::uint32_t& received,
               const PortWaits& waits) {
  received = 0;
  PosixPort* port = Port(handle);
  if (!port) return Fail(EBADF);
  if (count == 0) return true;

  const Clock& clock = waits.clock ? *waits.clock : SteadyClock();
  ReadDeadline deadline(port->read_timeout_ms, count, clock.Now());
  for (;;) {
    const auto remaining = deadline.Remaining(clock.Now());
    const bool time_up = remaining && remaining->count() == 0;
    // Bytes already there are taken even when the time is up, as the platform's rule has it.
    switch (WaitUntilReady(port->fd, POLLIN, waits.interrupt, SleepMs(remaining))) {
      case Readiness::kInterrupted: return Fail(EINTR);
      case Readiness::kHungUp: return Fail(EIO);  // an unplugged adapter, a closed master
      case Readiness::kFailed: return Fail(errno);
      case Readiness::kNotYet: break;
      case Readiness::kReady: {
        const ssize_t n = ::read(port->fd, buffer + received, count - received);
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

void CloseDevice(Handle handle, const PortWaits& waits) {
  if (PosixPort* port = Port(handle)) ReleasePort(port, waits.interrupt && waits.interrupt->Triggered());
}

}  // namespace vobisk::platform
