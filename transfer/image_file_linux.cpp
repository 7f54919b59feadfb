#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "transfer/image_file.h"

namespace vobisk {

File OpenImageFile(const char* path) {
  // Without blocking first, then looked at: only a regular file is read.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat status {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) ::close(fd);
  return File(file);
}

}  // namespace vobisk
