#include "tests/support/safe_ports.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "serial/device_path.h"
#include "tests/support/temp_dir.h"

namespace vobisk::test {

int RunAllTestsAwayFromRealPorts() {
  TempDir no_ports;
  ::setenv(kComDirVariable, no_ports.path().c_str(), 1);
  return RUN_ALL_TESTS();
}

}  // namespace vobisk::test
