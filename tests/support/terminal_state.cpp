/*
 * Opens the terminal on a fresh descriptor that is neither blocking nor made the controlling
 * terminal. It reads the exclusive flag, whether a lock is held, the output speed and the control
 * flags.
 */
#include "tests/support/terminal_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace vobisk::test {

TerminalState StateOf(const std::string& terminal) {
  TerminalState state;
  const int fd = ::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  // A terminal that cannot be opened gives the defaults: exclusive and locked.
  if (fd < 0) return state;
  int exclusive = 1;
  ::ioctl(fd, TIOCGEXCL, &exclusive);
  state.exclusive = exclusive != 0;
  // A refused non-blocking lock means another descriptor holds one; a lock that is won is released
  // at once.
  state.locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::flock(fd, LOCK_UN);
  termios tio{};
  ::tcgetattr(fd, &tio);
  state.speed = ::cfgetospeed(&tio);
  state.cflag = tio.c_cflag;
  ::close(fd);
  return state;
}

}  // namespace vobisk::test
