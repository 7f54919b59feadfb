/*
 * Writes accepted packets to a file with unbuffered write calls, so an appended packet is in the
 * file as soon as Append returns, unless a write failed.
 */
#include "sim/image_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vobisk::sim {

bool ImageFile::Open(const std::string& path, std::string& error) {
  Close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) error = "cannot open " + path + ": " + std::strerror(errno);
  return fd_ >= 0;
}

void ImageFile::Append(const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  // Retries interrupted writes and continues after short ones; a failed or zero-length write drops
  // the rest of the bytes, and a closed file makes Append do nothing.
  while (fd_ >= 0 && done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void ImageFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace vobisk::sim
