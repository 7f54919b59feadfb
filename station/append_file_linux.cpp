#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "serial/port_failure.h"
#include "station/append_file.h"
#include "station/lock_wait.h"

namespace vobisk {

namespace {

// What a file that is no regular file is, for people.
std::string KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a device (a terminal, a port)";
  if (S_ISBLK(mode)) return "a block device";
  return "not a regular file";
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Opens the regular file at path for appending, making it when it is not there; -1 with why.
int OpenRegular(const std::string& path, std::string& problem) {
  struct stat there {};
  if (::stat(path.c_str(), &there) == 0 && !S_ISREG(there.st_mode)) {
    problem = KindOf(there.st_mode) + ", not a regular file";
    return -1;
  }
  // O_NONBLOCK: should a FIFO be put there in the meantime, the open does not wait for a reader.
  // Read as well: the last byte tells whether the last line was ended.
  constexpr int kFlags = O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = ::open(path.c_str(), O_RDWR | kFlags, 0644);
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | kFlags, 0644);  // it cannot tell then
  if (fd < 0) {
    problem = SystemErrorText(errno);
    return -1;
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    problem = KindOf(opened.st_mode) + ", not a regular file";
    ::close(fd);
    return -1;
  }
  for (const int standard : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat output {};
    if (::fstat(standard, &output) == 0 && SameFile(output, opened)) {
      problem = standard == STDOUT_FILENO ? "the program's standard output" : "the program's standard error";
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

class LinuxAppendFile final : public AppendFile {
 public:
  LinuxAppendFile(std::string path, int fd, const Interrupt& stop) : path_(std::move(path)), fd_(fd), stop_(stop) {}
  ~LinuxAppendFile() override { ::close(fd_); }
  LinuxAppendFile(const LinuxAppendFile&) = delete;
  LinuxAppendFile& operator=(const LinuxAppendFile&) = delete;

  bool Append(const std::string& record, std::string& problem) override {
    if (!LockTheFileThePathNames(problem)) return false;
    const bool written = WriteWhole(record, problem);
    ::flock(fd_, LOCK_UN);
    return written;
  }

 private:
  // The lock on the file that the path names now (after a rotation, a new one), waited for within
  // its bounds.
  bool LockTheFileThePathNames(std::string& problem) {
    LockWait wait(stop_);
    for (;;) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        // Rotated away (moved, or removed) while it waited: the path's file is the one to write.
        struct stat named {
        }, held{};
        if (::stat(path_.c_str(), &named) == 0 && ::fstat(fd_, &held) == 0 && SameFile(named, held)) return true;
        ::flock(fd_, LOCK_UN);
        const int fd = OpenRegular(path_, problem);
        if (fd < 0) return false;
        ::close(fd_);
        fd_ = fd;
        continue;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) {
        problem = SystemErrorText(errno);
        return false;
      }
      if (!wait.Again()) {
        problem = kLockHeldTooLong;
        return false;
      }
    }
  }

  bool WriteWhole(const std::string& record, std::string& problem) {
    const off_t start = ::lseek(fd_, 0, SEEK_END);
    if (start < 0) {
      problem = SystemErrorText(errno);
      return false;
    }
    // A last line left without its end (a crash, a full disk before this program's time) stays a
    // line of its own.
    char last = '\n';
    const std::string line =
        start > 0 && ::pread(fd_, &last, 1, start - 1) == 1 && last != '\n' ? "\n" + record : record;
    for (std::size_t done = 0; done < line.size();) {
      const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (!(n < 0 && (errno == EINTR || errno == EAGAIN))) {
        return CutBack(start, n < 0 ? errno : ENOSPC, problem);
      }
    }
    if (::fsync(fd_) != 0) return CutBack(start, errno, problem);
    return true;
  }

  // The part of a record that went out is taken back: the file ends where the record began.
  bool CutBack(off_t start, int code, std::string& problem) {
    problem = SystemErrorText(code);
    (void)!::ftruncate(fd_, start);
    return false;
  }

  const std::string path_;
  int fd_;
  const Interrupt& stop_;
};

}  // namespace

std::unique_ptr<AppendFile> OpenAppendFile(const std::string& path, const Interrupt& stop, std::string& problem) {
  const int fd = OpenRegular(path, problem);
  if (fd < 0) return nullptr;
  return std::make_unique<LinuxAppendFile>(path, fd, stop);
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace vobisk
