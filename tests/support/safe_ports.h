#pragma once

namespace vobisk::test {

// Port names are resolved through VOBISK_COM_DIR; pointing it at an empty folder before any test
// runs means no test can reach the machine's real ports (on the build machines /dev/ttyS0 is the
// system console). Tests that want ports link them into a folder of their own, by-id links in
// its by-id folder. A run during which anything opened one of the machine's own ports fails.
int RunAllTestsAwayFromRealPorts();

}  // namespace vobisk::test
