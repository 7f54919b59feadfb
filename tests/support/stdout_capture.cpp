/*
 * Redirects standard output into an unlinked temporary file for as long as a StdoutCapture lives,
 * and reads it back. It also counts this process's descriptors that point at a given path. The
 * constructor swaps descriptor 1 for the file, Text can be called at any time, and the destructor
 * puts the saved descriptor back.
 */
#include "tests/support/stdout_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace vobisk::test {

StdoutCapture::StdoutCapture() {
  // Flushed first so that output buffered before the capture still goes to the real standard
  // output.
  std::fflush(stdout);
  char name[] = "/tmp/vobisk-stdout-XXXXXX";
  capture_fd_ = ::mkstemp(name);
  if (capture_fd_ < 0) std::abort();
  ::unlink(name);
  // Kept so that the destructor can restore descriptor 1.
  saved_fd_ = ::dup(STDOUT_FILENO);
  ::dup2(capture_fd_, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() {
  // Flushed before restoring so that output buffered during the capture still lands in the file.
  std::fflush(stdout);
  ::dup2(saved_fd_, STDOUT_FILENO);
  ::close(saved_fd_);
  ::close(capture_fd_);
}

std::string StdoutCapture::Text() const {
  std::fflush(stdout);
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    // pread leaves the shared file offset alone, so reading does not move where later output is
    // written.
    const ssize_t n = ::pread(capture_fd_, buffer, sizeof buffer, at);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  return text;
}

int OpenDescriptorsOf(const std::string& path) {
  // Each /proc/self/fd entry is a link to the opened file, so it is compared with the canonical
  // path. Unreadable entries simply do not match.
  const std::filesystem::path wanted = std::filesystem::weakly_canonical(path);
  int count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(entry.path(), ignored) == wanted) ++count;
  }
  return count;
}

}  // namespace vobisk::test
