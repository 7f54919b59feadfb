/*
 * Records opens of serial-port nodes in /dev through a nonblocking inotify watch set up in the
 * constructor; Opened drains the queued events and keeps only the names that match the port
 * pattern.
 */
#include "tests/support/real_port_guard.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

namespace vobisk::test {

namespace {
bool IsRealPort(const std::string& name) {
  // Matches whole names only: ttyS0 and ttyUSB12 match, while ttyS alone or tty0 do not.
  static const std::regex kPorts(R"((ttyS|ttyUSB|ttyACM|ttyAMA|ttyTHS|ttyO|rfcomm)\d+|console|ttyprintk)");
  return std::regex_match(name, kPorts);
}
}  // namespace

RealPortGuard::RealPortGuard() {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ >= 0 && ::inotify_add_watch(fd_, "/dev", IN_OPEN) < 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RealPortGuard::~RealPortGuard() {
  if (fd_ >= 0) ::close(fd_);
}

std::vector<std::string> RealPortGuard::Opened() {
  std::vector<std::string> opened;
  alignas(inotify_event) char buffer[16384];
  // The descriptor is nonblocking, so read fails once the queue is empty and the loop ends; events
  // read here are gone, so a later call returns only newer opens.
  for (ssize_t n; fd_ >= 0 && (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      const std::string name = event->len > 0 ? event->name : "";
      if (IsRealPort(name) && std::find(opened.begin(), opened.end(), name) == opened.end()) opened.push_back(name);
      // Each event is its header followed by len bytes of name.
      at += sizeof(inotify_event) + event->len;
    }
  }
  return opened;
}

}  // namespace vobisk::test
