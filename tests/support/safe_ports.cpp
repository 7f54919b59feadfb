/*
 * Wraps the whole test run: a watch on /dev is set before any test, and the port folder variable
 * points at an empty temporary folder. Afterwards each machine port that was opened is listed, and
 * any such open turns the result into 1.
 */
#include "tests/support/safe_ports.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "serial/device_path.h"
#include "tests/support/real_port_guard.h"
#include "tests/support/temp_dir.h"

namespace vobisk::test {

int RunAllTestsAwayFromRealPorts() {
  RealPortGuard guard;
  if (!guard.watching()) {
    std::fprintf(stderr, "cannot watch /dev for opens of the machine's ports (inotify)\n");
    return 1;
  }
  TempDir no_ports;
  ::setenv(kComDirVariable, no_ports.path().c_str(), 1);
  const int result = RUN_ALL_TESTS();
  const std::vector<std::string> opened = guard.Opened();
  for (const std::string& name : opened)
    std::fprintf(stderr, "A test opened /dev/%s, a port of this machine: no test may leave its own folder.\n",
                 name.c_str());
  return opened.empty() ? result : 1;
}

}  // namespace vobisk::test
