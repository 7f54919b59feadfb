#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "cli/append_file.h"
#include "serial/port_failure.h"

namespace vobisk::cli {

namespace {

class LinuxAppendFile final : public AppendFile {
 public:
  explicit LinuxAppendFile(int fd) : fd_(fd) {}
  ~LinuxAppendFile() override { ::close(fd_); }
  LinuxAppendFile(const LinuxAppendFile&) = delete;
  LinuxAppendFile& operator=(const LinuxAppendFile&) = delete;

  bool Append(const std::string& record) override {
    // O_APPEND puts each write at the end; the lock keeps another program's record from landing
    // between a short write and its rest (and works where O_APPEND alone does not, on NFS).
    while (::flock(fd_, LOCK_EX) < 0 && errno == EINTR) {
    }
    bool whole = true;
    for (std::size_t done = 0; whole && done < record.size();) {
      const ssize_t n = ::write(fd_, record.data() + done, record.size() - done);
      if (n > 0)
        done += static_cast<std::size_t>(n);
      else if (!(n < 0 && errno == EINTR))
        whole = false;
    }
    const bool durable = whole && ::fsync(fd_) == 0;
    ::flock(fd_, LOCK_UN);
    return durable;
  }

 private:
  const int fd_;
};

}  // namespace

std::unique_ptr<AppendFile> OpenAppendFile(const std::string& path, std::string& problem) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) {
    problem = SystemErrorText(errno);
    return nullptr;
  }
  return std::make_unique<LinuxAppendFile>(fd);
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace vobisk::cli
