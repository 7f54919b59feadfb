// Preloaded into a program under test (LD_PRELOAD): every open of a file below the folder named
// by VOBISK_SLOW_OPEN_DIR takes 20 ms longer, so that a port scan lasts long enough for a test to
// land a signal in it, and the file VOBISK_SLOW_OPEN_MARK is made at the first such open, so that
// the test knows the scan is under way. Nothing else changes.
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

template <typename Call>
Call Next(const char* name) {
  return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

void SlowDownBelowTheFolder(const char* path) {
  const char* folder = std::getenv("VOBISK_SLOW_OPEN_DIR");
  if (folder == nullptr || path == nullptr || std::strncmp(path, folder, std::strlen(folder)) != 0) return;
  static bool marked = false;
  if (const char* mark = std::getenv("VOBISK_SLOW_OPEN_MARK"); mark != nullptr && !marked) {
    marked = true;
    static const auto real_open = Next<int (*)(const char*, int, ...)>("open");
    const int fd = real_open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
  const timespec delay{0, 20'000'000};
  ::nanosleep(&delay, nullptr);
}

mode_t ModeOf(int flags, va_list args) { return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0; }

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  SlowDownBelowTheFolder(path);
  static const auto next = Next<int (*)(const char*, int, ...)>("open");
  return next(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  SlowDownBelowTheFolder(path);
  static const auto next = Next<int (*)(const char*, int, ...)>("open64");
  return next(path, flags, mode);
}

int __open_2(const char* path, int flags) {
  SlowDownBelowTheFolder(path);
  static const auto next = Next<int (*)(const char*, int)>("__open_2");
  return next(path, flags);
}

}  // extern "C"
