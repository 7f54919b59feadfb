/*
 * Writes the whole text to a descriptor, writing again after short writes and after interruptions
 * by a signal; tells whether two descriptors refer to one file by comparing device and inode.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cli/process_output.h"
#include "cli/stream_writer.h"

namespace vobisk::cli {

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // A write of zero bytes counts as a failure, so the loop cannot spin without progress.
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

bool SameFile(int fd, int other_fd) {
  struct stat one {
  }, other{};
  return ::fstat(fd, &one) == 0 && ::fstat(other_fd, &other) == 0 && one.st_dev == other.st_dev &&
         one.st_ino == other.st_ino;
}

}  // namespace vobisk::cli
