/*
 * The child leaves the test's session with setsid so that TIOCSCTTY can make the terminal its
 * controlling one; 0 means held.
 */
#include "tests/support/login_session.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace vobisk::test {

LoginSession::LoginSession(const std::string& terminal)
    : child_([terminal] {
        ::setsid();
        const int fd = ::open(terminal.c_str(), O_RDWR);
        return fd >= 0 && ::ioctl(fd, TIOCSCTTY, 0) == 0 ? 0 : 1;
      }) {}

}  // namespace vobisk::test
