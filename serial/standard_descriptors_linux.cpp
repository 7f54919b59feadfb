#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "serial/standard_descriptors.h"

namespace vobisk {

void EnsureStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is this one.
    const int null_fd = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null_fd != fd) std::abort();  // no /dev/null, no descriptors: nothing safe is left to do
  }
}

}  // namespace vobisk
