#pragma once

#include <string>

#include "tests/support/child_process.h"

namespace vobisk::test {

// A session of its own whose controlling terminal is the given terminal: what a getty or a login
// makes of a line. It lasts as long as the object.
class LoginSession {
 public:
  explicit LoginSession(const std::string& terminal);
  bool holding() const { return child_.holding(); }

 private:
  HoldingChild child_;
};

}  // namespace vobisk::test
