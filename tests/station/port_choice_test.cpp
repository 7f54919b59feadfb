#include "station/port_choice.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "serial/device_path.h"
#include "tests/support/pty_pair.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace vobisk {
namespace {

namespace fs = std::filesystem;

// An automatic choice never takes the system console, and names it as left out; naming it
// takes it all the same.
TEST(PortChoice, TheConsoleIsLeftOutUnlessNamed) {
  test::TempDir ports, sys;
  const test::ScopedEnv com_dir(kComDirVariable, ports.path().string());
  test::PtyPair console, board;
  fs::create_symlink(console.slave_path(), ports / "COM1");
  fs::create_symlink(board.slave_path(), ports / "COM2");
  sys.Write("class/tty/console/active", fs::relative(console.slave_path(), "/dev").string() + "\n");
  const PortUsage usage({sys.path(), "/proc", "/dev"});
  TComPort probe;

  StationOptions all;
  all.all = true;
  const PortChoice chosen = ChoosePorts(all, probe, usage);
  ASSERT_EQ(chosen.ports.size(), 1u);
  EXPECT_EQ(chosen.ports[0].name, "COM2");
  ASSERT_EQ(chosen.left_out.size(), 1u);
  EXPECT_EQ(chosen.left_out[0].port.name, "COM1");
  EXPECT_EQ(chosen.left_out[0].why, "the system console");

  StationOptions named;
  named.ports = {"COM1"};
  EXPECT_EQ(ChoosePorts(named, probe, usage).ports.size(), 1u) << "the user chose it";
}

// A port named twice, also under another name, is refused: a device by its file, a port on
// another machine by the addresses its host stands for.
TEST(PortChoice, APortNamedTwiceIsRefused) {
  test::TempDir ports;
  const test::ScopedEnv com_dir(kComDirVariable, ports.path().string());
  test::PtyPair board;
  fs::create_symlink(board.slave_path(), ports / "COM4");
  struct Case {
    std::vector<std::string> ports;
    std::string problem;
  };
  const Case cases[] = {
      {{"COM4", "COM4"}, "COM4 is given twice"},
      {{"COM4", board.slave_path()}, "COM4 and " + board.slave_path() + " are the same port"},
      {{"rfc2217://127.0.0.1:4001", "RFC2217://localhost:4001"},
       "rfc2217://127.0.0.1:4001 and RFC2217://localhost:4001 are the same port"},
      {{"rfc2217://127.0.0.1:4001", "rfc2217://127.0.0.1:4002"}, ""},
  };
  TComPort probe;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ports.back());
    StationOptions options;
    options.ports = c.ports;
    const PortChoice choice = ChoosePorts(options, probe, PortUsage{});
    EXPECT_EQ(choice.problem, c.problem);
    EXPECT_EQ(choice.ports.size(), c.problem.empty() ? 2u : 1u);
  }
}

}  // namespace
}  // namespace vobisk
