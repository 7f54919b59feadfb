// Preloaded into a program under test (LD_PRELOAD): every open of a file below the folder named
// by VOBISK_SLOW_OPEN_DIR takes 20 ms longer, so that a port scan lasts long enough for a test to
// land a signal in it. Nothing else changes.
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

void SlowDownBelowTheFolder(const char* path) {
  const char* folder = std::getenv("VOBISK_SLOW_OPEN_DIR");
  if (folder == nullptr || path == nullptr || std::strncmp(path, folder, std::strlen(folder)) != 0) return;
  const timespec delay{0, 20'000'000};
  ::nanosleep(&delay, nullptr);
}

template <typename Call>
Call Next(const char* name) {
  return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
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
