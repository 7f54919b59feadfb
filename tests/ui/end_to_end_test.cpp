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
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_state.h"

namespace vobisk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, because
// the stream iterator then starts at its end.
std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A simulated device program linked as COM1 in a folder of its own, and a firmware folder.
class EndToEnd : public ::testing::Test {
 protected:
  // The simulator's terminal is linked as COM1 in the ports folder, and every byte it accepts is
  // written to the received file. The first line it prints is taken as the terminal's path, and an
  // empty line fails the test. Extra options come after the fixed ones.
  void StartDevice(std::vector<std::string> options) {
    std::vector<std::string> args = {VOBISK_SIM_PROGRAM, "--link", (ports / "COM1").string(), "--out",
                                     received.string()};
    args.insert(args.end(), options.begin(), options.end());
    sim = std::make_unique<test::ChildProgram>(args);
    slave = sim->ReadLine();
    ASSERT_FALSE(slave.empty());
  }
  // The bytes are kept for Sent, and their hex text is written as device.fmw in the folder the
  // program runs in.
  void PutImage(const std::vector<std::uint8_t>& bytes) {
    image = bytes;
    folder.Write("device.fmw", mkimage::ToHexText(image));
  }
  std::string Received() const { return Contents(received); }
  std::string Sent() const { return std::string(image.begin(), image.end()); }

  test::TempDir ports, folder;
  // For the fixture's lifetime this points the program's COM folder variable at the ports folder,
  // so COM1 resolves to the simulator's link.
  test::ScopedEnv com_dir{kComDirVariable, ports.path().string()};
  fs::path received = ports / "received.bin";
  std::unique_ptr<test::ChildProgram> sim;
  std::string slave;
  std::vector<std::uint8_t> image;
};

TEST_F(EndToEnd, RunAndCloseUpdatesTheDeviceAndExitsWithZero) {
  PutImage(mkimage::MakeImage(512, 6, 42));
  StartDevice({});
  const test::ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
  const fs::path trace = folder / "trace.txt";
  // Standard output goes to trace.txt, and the exit code must be 0 within 30 s.
  test::ChildProgram update({VOBISK_UPDATE_PROGRAM, "/run", "/close"}, {.dir = folder.path(), .stdout_file = trace});
  EXPECT_EQ(update.Wait(30s), 0);
  // The device must stop cleanly before its received file is compared.
  EXPECT_EQ(sim->Stop(SIGTERM), 0);
  EXPECT_EQ(Received(), Sent());
  EXPECT_EQ(Contents(trace), "\\\\.\\COM1 opened.\n\rTransferring.. 100% done.  \nTarget updated successfully.\n");
}

TEST_F(EndToEnd, AStopSignalInTheMiddleOfAnUploadLeavesThePortAsItWas) {
  // Something else keeps the terminal open (here the device program itself, as ser2net or socat
  // would): a flag or settings left behind would lock every later run out.
  PutImage(mkimage::MakeImage(1024, 16, 43));  // about 3 s at 57600 baud
  StartDevice({"--bootloader", "--throttle"});
  const test::TerminalState before = test::StateOf(slave);
  const test::ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    const std::size_t earlier = Received().size();  // what earlier rounds left in the device's file
    test::ChildProgram update({VOBISK_UPDATE_PROGRAM, "/run", "/close"},
                              {.dir = folder.path(), .stdout_file = "/dev/null"});
    // The manual-bootloader path is not reachable from the command line; the entry runs first.
    for (auto until = Clock::now() + 10s; Received().size() < earlier + 1026 && Clock::now() < until;)
      std::this_thread::sleep_for(10ms);
    // 1026 bytes is one whole packet, so the signal arrives while the upload is in progress rather
    // than before it starts.
    ASSERT_GE(Received().size(), earlier + 1026) << "the upload is under way";
    const Clock::time_point sent = Clock::now();
    update.Signal(signal);
    EXPECT_EQ(update.Wait(5s), 0) << "exit code 0, as always";
    // The signal must end the run within a second, far below the protocol's time-outs.
    EXPECT_LT(Clock::now() - sent, 1s);
    // Compared with the state taken before the first round, so no round may leave behind a change
    // that the next one inherits.
    EXPECT_EQ(test::StateOf(slave), before) << "not exclusive, not locked, settings restored";
    EXPECT_LT(Received().size() - earlier, Sent().size()) << "stopped in the middle";
  }
}

// No stdout_file is given, so the test reads the program's output through a pipe. After the first
// line it closes its end, and later writes go to a pipe without a reader, which ends a process by
// SIGPIPE by default. The run must still finish the upload.
TEST_F(EndToEnd, AClosedPipeDoesNotStopTheRun) {
  // vobisk-update /run /close | head -n1
  PutImage(mkimage::MakeImage(512, 6, 44));
  StartDevice({});
  const test::ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
  test::ChildProgram update({VOBISK_UPDATE_PROGRAM, "/run", "/close"}, {.dir = folder.path()});
  EXPECT_EQ(update.ReadLine(10s), "\\\\.\\COM1 opened.");
  update.CloseOutput();  // head has its line and goes
  EXPECT_EQ(update.Wait(30s), 0);
  EXPECT_EQ(Received(), Sent()) << "the whole image";
  EXPECT_EQ(test::StateOf(slave).locked, false);
}

// Empty values count as unset, so the process has no display at all.
TEST_F(EndToEnd, WithoutADisplayItSaysSoAndEndsWithZero) {
  PutImage(mkimage::MakeImage(256, 3, 45));
  StartDevice({});
  const test::ScopedEnv no_platform("QT_QPA_PLATFORM", "");
  const test::ScopedEnv no_display("DISPLAY", "");
  const test::ScopedEnv no_wayland("WAYLAND_DISPLAY", "");
  struct Case {
    std::vector<std::string> args;
    std::string said;
    bool updates;
  };
  const Case cases[] = {
      {{VOBISK_UPDATE_PROGRAM},
       "vobisk-update: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); nothing to do without /run\n",
       false},
      {{VOBISK_UPDATE_PROGRAM, "/run", "/close"},
       "vobisk-update: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); running /run without a window\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    test::ChildProgram update(c.args,
                              {.dir = folder.path(), .stdout_file = "/dev/null", .stderr_file = folder / "stderr.txt"});
    EXPECT_EQ(update.Wait(30s), 0);
    // rfind at position 0 checks only that standard error begins with the line; more may follow
    // it.
    EXPECT_EQ(Contents(folder / "stderr.txt").rfind(c.said, 0), 0u) << Contents(folder / "stderr.txt");
    // Without /run the received file stays empty, so it differs from the image. The case with /run
    // follows and must deliver the whole image.
    EXPECT_EQ(Received() == Sent(), c.updates);
  }
}

// A display that is set but cannot be used is no window either: one line of its own on standard
// error (none of Qt's about the platform it tried), "/run" still updates, exit code 0.
TEST_F(EndToEnd, ADisplayThatCannotBeUsedIsSaidInOneLineAndRunStillUpdates) {
  PutImage(mkimage::MakeImage(256, 3, 48));
  StartDevice({});
  test::TempDir runtime, only_offscreen;
  // Owner-only access lets the runtime folder pass Qt's permission check, so Qt adds no warning of
  // its own to standard error, which must hold exactly one line.
  fs::permissions(runtime.path(), fs::perms::owner_all);
  // A plugin folder that holds only the offscreen plugin stands in for a system without Qt's
  // Wayland plugin.
  fs::create_symlink(VOBISK_OFFSCREEN_PLUGIN, only_offscreen / fs::path(VOBISK_OFFSCREEN_PLUGIN).filename());
  const test::ScopedEnv no_platform("QT_QPA_PLATFORM", "");
  const test::ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime.path().string());
  struct Case {
    const char* what;
    const char *display, *wayland_display;
    bool without_wayland_plugin;
    std::string said;
  };
  const std::string wayland_said =
      "vobisk-update: the Wayland display nothing-answers-here cannot be reached, or Qt's Wayland plugin is missing "
      "(qt6-wayland); running /run without a window\n";
  const Case cases[] = {
      {"pure Wayland without Qt's plugin", "", "nothing-answers-here", true, wayland_said},
      {"a Wayland display that does not answer", "", "nothing-answers-here", false, wayland_said},
      {"an X display that does not answer", ":4711", "", false,
       "vobisk-update: the display :4711 cannot be reached; running /run without a window\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = Received().size();
    const test::ScopedEnv display("DISPLAY", c.display);
    const test::ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland_display);
    const test::ScopedEnv plugins("QT_QPA_PLATFORM_PLUGIN_PATH",
                                  c.without_wayland_plugin ? only_offscreen.path().string() : "");
    test::ChildProgram update({VOBISK_UPDATE_PROGRAM, "/run", "/close"},
                              {.dir = folder.path(), .stdout_file = "/dev/null", .stderr_file = folder / "stderr.txt"});
    EXPECT_EQ(update.Wait(30s), 0) << "not Qt's abort (134)";
    EXPECT_EQ(Contents(folder / "stderr.txt"), c.said);
    // The received file keeps earlier rounds' bytes, so only what this round added is compared
    // with the image.
    EXPECT_EQ(Received().substr(before), Sent());
  }
}

TEST_F(EndToEnd, WithoutADisplayAFailureIsToldOnStandardErrorAndTheRunEnds) {
  // No box can be seen or pressed: its text goes to standard error and the program ends.
  const test::ScopedEnv no_platform("QT_QPA_PLATFORM", "");
  const test::ScopedEnv no_display("DISPLAY", "");
  const test::ScopedEnv no_wayland("WAYLAND_DISPLAY", "");
  struct Case {
    const char* what;
    bool device;
    bool image;
    std::string told;
  };
  const Case cases[] = {
      {"no port", false, true, "vobisk-update: И где же наш COM портик?\n"},
      {"no image", true, false, "vobisk-update: Файл не найден\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case runs in a fresh folder, and device.fmw is written there only when the case needs
    // an image.
    test::TempDir here;
    if (c.image) here.Write("device.fmw", mkimage::ToHexText(mkimage::MakeImage(16, 2, 46)));
    if (c.device) StartDevice({});
    const Clock::time_point start = Clock::now();
    test::ChildProgram update({VOBISK_UPDATE_PROGRAM, "/run", "/close"},
                              {.dir = here.path(), .stdout_file = "/dev/null", .stderr_file = here / "stderr.txt"});
    EXPECT_EQ(update.Wait(30s), 0);
    EXPECT_LT(Clock::now() - start, 10s) << "within the protocol's own time-outs";
    const std::string said = Contents(here / "stderr.txt");
    // The told text must begin a line of its own, after whatever was written before it.
    EXPECT_NE(said.find("\n" + c.told), std::string::npos) << said;
    if (sim) {
      EXPECT_EQ(sim->Stop(SIGTERM), 0);
    }
    // Resetting sim means the next case starts without a device, and no device from an earlier
    // case is stopped twice.
    sim.reset();
  }
}

TEST_F(EndToEnd, ClosedStandardDescriptorsSendNothingButTheImage) {
  PutImage(mkimage::MakeImage(256, 4, 47));
  StartDevice({});
  const test::ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
  // With the standard descriptors closed, the lowest free descriptors 0 to 2 go to whatever the
  // program opens next, such as the port. Trace text written to standard output would then reach
  // the device, and the received file would no longer equal the image.
  test::ChildProgram update({VOBISK_UPDATE_PROGRAM, "/run", "/close"}, {.dir = folder.path(), .closed_standard = true});
  EXPECT_EQ(update.Wait(30s), 0);
  EXPECT_EQ(sim->Stop(SIGTERM), 0);
  EXPECT_EQ(Received(), Sent()) << "byte for byte, and nothing else";
}

}  // namespace
}  // namespace vobisk
