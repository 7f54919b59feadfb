#pragma once

#include <string>
#include <vector>

namespace vobisk::test {

// Watches the machine's own serial ports (the nodes in /dev: ttyS*, ttyUSB*, ttyACM*, ttyAMA*,
// rfcomm*, the console) for opens while it lives, by anybody: a test that reaches one, through
// a program it starts or a by-id link, would reset a board on a developer's desk or write to the
// system console. inotify sees every open of a file in a watched folder.
class RealPortGuard {
 public:
  RealPortGuard();
  ~RealPortGuard();
  RealPortGuard(const RealPortGuard&) = delete;
  RealPortGuard& operator=(const RealPortGuard&) = delete;

  // Whether the watch could be set up.
  bool watching() const { return fd_ >= 0; }
  // The nodes opened since the guard started ("ttyS0"), each once.
  std::vector<std::string> Opened();

 private:
  int fd_ = -1;
};

}  // namespace vobisk::test
