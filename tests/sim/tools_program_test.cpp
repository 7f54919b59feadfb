// The tool programs (vobisk-sim, vobisk-mkimage, vobisk-port-check) as scripts start them, also
// without standard descriptors: nothing but their own bytes may reach a line or a file.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "mkimage/mkimage.h"
#include "tests/sim/host_port.h"
#include "tests/sim/test_bytes.h"
#include "tests/support/child_process.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temp_dir.h"

namespace vobisk::sim::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vobisk::test::ChildProgram;

// Reads the whole file as bytes; a file that is missing gives an empty string.
std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool WaitForFile(const fs::path& file) {
  // Checks every 10 ms up to 500 times, about five seconds.
  for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(10ms);
  return fs::exists(file);
}

TEST(ToolPrograms, TheSimulatedDeviceWithoutStandardDescriptorsAnswersCleanly) {
  vobisk::test::TempDir dir;
  const fs::path rack = dir / "rack" / "ports";  // made by the program
  const fs::path ready = dir / "ready";
  ChildProgram sim({VOBISK_SIM_PROGRAM, "--bootloader", "--com-dir", rack.string(), "--count", "2", "--out-dir",
                    dir.path().string(), "--ready-file", ready.string()},
                   {.closed_standard = true});
  ASSERT_TRUE(WaitForFile(ready)) << "says when the rack is ready";
  // The ready file holds each port's link target on a line of its own, COM1 first.
  EXPECT_EQ(Contents(ready),
            fs::read_symlink(rack / "COM1").string() + "\n" + fs::read_symlink(rack / "COM2").string() + "\n");
  const Bytes packet = Packet(8);
  {
    HostPort host((rack / "COM2").string(), {B57600});
    ASSERT_TRUE(host.is_open());
    ASSERT_TRUE(host.Write(packet));
    // Asking for 2 bytes within 300 ms makes any byte after the acknowledge show in the result.
    EXPECT_EQ(host.Read(2, 300ms), Bytes{protocol::kAcknowledge}) << "one answer, nothing else on the line";
  }
  // Each port has a file in the out directory, named after it, holding what the host sent there.
  EXPECT_EQ(Contents(dir / "COM2.bin"), std::string(packet.begin(), packet.end()));
  EXPECT_EQ(sim.Stop(SIGTERM), 0);
  EXPECT_FALSE(fs::exists(ready)) << "gone with the rack";
}

TEST(ToolPrograms, TheImageGeneratorWithoutStandardDescriptorsWritesOnlyTheImage) {
  vobisk::test::TempDir dir;
  ChildProgram make({VOBISK_MKIMAGE_PROGRAM, "--payload", "16", "--packets", "3", "--hex", (dir / "i.fmw").string(),
                     "--bin", (dir / "i.bin").string()},
                    {.closed_standard = true});
  EXPECT_EQ(make.Wait(), 0);
  // No seed is given, so the files must equal the image for seed 1.
  const Bytes image = vobisk::mkimage::MakeImage(16, 3, 1);
  EXPECT_EQ(Contents(dir / "i.bin"), std::string(image.begin(), image.end()));
  EXPECT_EQ(Contents(dir / "i.fmw"), vobisk::mkimage::ToHexText(image));
}

TEST(ToolPrograms, ThePortCheckWithoutStandardDescriptorsSendsOnlyItsBytes) {
  vobisk::test::PtyPair pty;
  // The bytes sent include CR, LF and XON, which must reach the other end unchanged.
  ChildProgram check({VOBISK_PORT_CHECK_PROGRAM, pty.slave_path(), "57600", "100", "0D0A11", "0"},
                     {.closed_standard = true});
  EXPECT_EQ(check.Wait(), 0);
  // Exactly these three bytes must arrive within 200 ms, and nothing else.
  EXPECT_EQ(pty.Receive(200ms), (Bytes{0x0D, 0x0A, 0x11}));
}

TEST(ToolPrograms, NumbersAndOptionsAreChecked) {
  struct Case {
    std::vector<std::string> args;
  };
  // Includes a payload of 70000, more than a 2-byte length can hold, and an image call with no
  // packet count.
  const Case cases[] = {
      {{VOBISK_PORT_CHECK_PROGRAM, "COM1", "--upload"}},
      {{VOBISK_PORT_CHECK_PROGRAM, "COM1", "0"}},
      {{VOBISK_PORT_CHECK_PROGRAM, "COM1", "57600", "-5"}},
      {{VOBISK_PORT_CHECK_PROGRAM, "COM1", "57600", "10", "zz"}},
      {{VOBISK_MKIMAGE_PROGRAM, "--payload", "70000", "--packets", "1", "--hex", "x"}},
      {{VOBISK_MKIMAGE_PROGRAM, "--payload", "1", "--packets", "1", "--limit", "9", "--hex", "x"}},
      {{VOBISK_MKIMAGE_PROGRAM, "--payload", "1", "--hex", "x"}},
      {{VOBISK_SIM_PROGRAM, "--count", "99", "--com-dir", "x"}},
  };
  for (const Case& c : cases) {
    // The second argument names the failing case in the trace.
    SCOPED_TRACE(c.args[1]);
    // Sends the usage messages to /dev/null so they stay out of the test output; only the exit
    // status 2 is checked.
    ChildProgram program(c.args, {.stderr_file = "/dev/null"});
    EXPECT_EQ(program.Wait(), 2);
  }
}

}  // namespace
}  // namespace vobisk::sim::test
