// The real program, unattended, against the real simulator program: what a calling program sees.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "mkimage/mkimage.h"
#include "serial/device_path.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace vobisk {
namespace {

using namespace std::chrono_literals;

std::string Contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(EndToEnd, RunAndCloseUpdatesTheDeviceAndExitsWithZero) {
  test::TempDir ports, folder;
  const auto image = mkimage::MakeImage(512, 6, 42);
  folder.Write("device.fmw", mkimage::ToHexText(image));
  const std::filesystem::path received = ports / "received.bin";

  test::ChildProgram sim({VOBISK_SIM_PROGRAM, "--link", (ports / "COM1").string(), "--out", received.string()},
                         {.dir = ports.path(), .stdout_file = "/dev/null"});
  for (int i = 0; i < 100 && !std::filesystem::exists(ports / "COM1"); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(std::filesystem::exists(ports / "COM1"));

  test::ScopedEnv com_dir(kComDirVariable, ports.path().string());
  test::ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
  const std::filesystem::path trace = folder / "trace.txt";
  test::ChildProgram update({VOBISK_UPDATE_PROGRAM, "/run", "/close"}, {.dir = folder.path(), .stdout_file = trace});
  EXPECT_EQ(update.Wait(30s), 0);
  EXPECT_EQ(sim.Stop(SIGTERM), 0);

  EXPECT_EQ(Contents(received), std::string(image.begin(), image.end()));
  EXPECT_EQ(Contents(trace), "\\\\.\\COM1 opened.\n\rTransferring.. 100% done.  \nTarget updated successfully.\n");
}

}  // namespace
}  // namespace vobisk
