#pragma once

#include <termios.h>

#include <string>

namespace vobisk::test {

// What is left of a terminal after a program used it: its exclusive flag, whether somebody holds
// its lock, and its settings. Read through a descriptor of the test's own (root gets past the
// exclusive flag; without that a flagged terminal reads as exclusive and locked).
struct TerminalState {
  bool exclusive = true;
  bool locked = true;
  speed_t speed = 0;
  tcflag_t cflag = 0;

  bool operator==(const TerminalState&) const = default;
};

TerminalState StateOf(const std::string& terminal);

}  // namespace vobisk::test
