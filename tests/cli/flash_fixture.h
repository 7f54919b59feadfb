#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mkimage/mkimage.h"
#include "serial/device_path.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sim_port.h"
#include "tests/support/temp_dir.h"

namespace vobisk::test {

// How a run of the real vobisk-flash ended.
struct Finished {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string Contents(const std::filesystem::path& file);
std::vector<std::string> Lines(const std::string& text);

// The real vobisk-flash in a folder of its own with an image (image.fmw, 8 packets), against
// simulated devices linked as COMn into a COM folder of the test's own.
class FlashProgram : public ::testing::Test {
 protected:
  FlashProgram();

  SimPort& Device(int com, sim::SimOptions options = Bootloader());
  // Runs vobisk-flash with the arguments to its end; its output and error as text.
  Finished Flash(std::vector<std::string> args, ChildProgram::Options options = {});
  // Starts vobisk-flash and leaves it running.
  std::unique_ptr<ChildProgram> Start(std::vector<std::string> args, ChildProgram::Options options = {});
  bool Received(const SimPort& device) const { return device->AcceptedImage() == image; }

  TempDir ports;
  ScopedEnv com_dir{kComDirVariable, ports.path().string()};
  TempDir folder;
  std::vector<std::unique_ptr<SimPort>> devices;
  std::vector<std::uint8_t> image;
};

}  // namespace vobisk::test
