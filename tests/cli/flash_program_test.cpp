// The real vobisk-flash against simulated devices: what a script or a production line sees.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <thread>

#include "mkimage/mkimage.h"
#include "serial/com_port.h"
#include "serial/device_path.h"
#include "tests/cli/flash_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sim_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_state.h"

namespace vobisk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Finished;
using test::FlashProgram;
using test::Lines;

// Each block covers one exit code from 0 to 4. devices.clear() ends a block's simulated ports, so
// a later Device(1) links a fresh COM1.
TEST_F(FlashProgram, EachExitCodeWithItsMessage) {
  {
    SCOPED_TRACE("0: updated, through the bootloader entry");
    // Default options instead of Bootloader() leave the device in normal firmware, and the run
    // goes without -m.
    test::SimPort& device = Device(1, {});  // running its normal firmware
    const Finished run = Flash({"-p", "COM1", "image.fmw"});
    EXPECT_EQ(run.exit_code, 0);
    // rfind with position 0 tests for a prefix, because the time that follows varies. 2064 bytes
    // is the image's 8 packets of 258 bytes each, as the --check test reports.
    EXPECT_EQ(run.out.rfind("COM1 (" + device->SlavePath() + "): updated, 2064 bytes in ", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(Received(device));
    devices.clear();
  }
  {
    SCOPED_TRACE("1: rejected");
    sim::SimOptions rejecting = test::Bootloader();
    rejecting.reject_all = true;
    test::SimPort& device = Device(1, rejecting);
    // -m sets manual_bootloader, as the options test shows, so the program deals with a device
    // already in its bootloader.
    const Finished run = Flash({"-m", "-p", "COM1", "image.fmw"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "vobisk-flash: COM1 (" + device->SlavePath() +
                           "): rejected 4 times (13 13 13 13): is the device in its bootloader?\n");
    EXPECT_EQ(run.out, "");
    devices.clear();
  }
  {
    SCOPED_TRACE("2: no port");
    // After the clear no simulated port exists, so no port opens and the run ends with 2.
    const Finished run = Flash({"image.fmw"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, "vobisk-flash: no port opens; name one with -p (see --list)\n");
  }
  {
    SCOPED_TRACE("3: no image");
    const Finished run = Flash({"-p", "COM1", "missing.fmw"});
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.err, "vobisk-flash: missing.fmw: no such file\n");
  }
  {
    SCOPED_TRACE("4: the port is held by another program");
    test::SimPort& device = Device(1);
    // PortHolder holds the port from a forked copy of the test, so the holder is named by the test
    // binary's short name.
    test::PortHolder other(device.device_path());
    ASSERT_TRUE(other.holding());
    const Finished run = Flash({"-p", "COM1", "image.fmw"});
    EXPECT_EQ(run.exit_code, 4);
    // Who holds it: the other copy of the program (here the test, forked).
    const std::string expected = "vobisk-flash: COM1 (" + device->SlavePath() + "): cannot open the port: in use by " +
                                 program_invocation_short_name + " (pid ";
    // Only the prefix is compared, because the holder's pid differs on each run.
    EXPECT_EQ(run.err.rfind(expected, 0), 0u) << run.err;
  }
}

TEST_F(FlashProgram, BadInputGetsOneLineAndNeverAByteOnAnyLine) {
  test::SimPort& first = Device(1, {});
  test::SimPort& second = Device(2, {});
  folder.Write("big.fmw", mkimage::ToHexText(mkimage::MakeImageUpTo(1024, 300000, 5)));
  // The length 20 is passed explicitly because the bytes contain NULs that would otherwise cut the
  // literal short.
  folder.Write("program.bin", std::string("\x7F"
                                          "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0\x3E\0",
                                          20));
  fs::create_directory(folder / "firmware.fmw");
  // A 5000-character name checks shortening. The name shows as its first 72 characters and its
  // length. Its /dev/ path of 5005 characters shows as "/dev/" plus 67 characters, again 72 in
  // all, then its length.
  const std::string long_port(5000, 'a');
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  const Case cases[] = {
      {{"-p", "COM1", "missing.fmw"}, 3, "missing.fmw: no such file"},
      {{"-p", "COM1", "firmware.fmw"}, 3, "firmware.fmw: a directory, not a firmware image"},
      {{"-p", "COM1", "big.fmw"}, 3, "big.fmw: not a valid firmware image: more than 262144 bytes"},
      {{"-p", "COM1", "program.bin"},
       3,
       "program.bin: not a valid firmware image: no firmware in it (not a single packet)"},
      {{"-p", long_port, "image.fmw"},
       4,
       std::string(72, 'a') + "... (5000 characters) (/dev/" + std::string(67, 'a') +
           "... (5005 characters)): cannot open the port: no such port — see vobisk-flash --list"},
      {{"--frobnicate", "image.fmw"}, 2, "unknown option --frobnicate (see --help)"},
      {{"-b", "115200", "image.fmw"}, 2, "unknown option -b (see --help)"},
      {{"image.fmw"}, 2, "several ports open (COM1, COM2); name one with -p, or use --all"},
      {{"-p", "COM1", "-p", "COM1", "image.fmw"}, 2, "COM1 is given twice"},
  };
  // Each message carries the program's prefix and one newline, and nothing reaches standard
  // output.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const Finished run = Flash(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.err, "vobisk-flash: " + c.err + "\n");
    EXPECT_EQ(run.out, "");
  }
  // No bad-input case wrote a single chunk to either port.
  EXPECT_TRUE(first->Chunks().empty());
  EXPECT_TRUE(second->Chunks().empty());
}

TEST_F(FlashProgram, ListTellsWhatEachPortIs) {
  test::SimPort& free_port = Device(1, {});
  test::SimPort& busy_port = Device(2, {});
  // COM3 links to /dev/null, giving a name that exists but is no serial port.
  fs::create_symlink("/dev/null", ports / "COM3");
  test::PortHolder other(busy_port.device_path());
  ASSERT_TRUE(other.holding());

  const Finished run = Flash({"--list"});
  EXPECT_EQ(run.exit_code, 0);
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_GE(lines.size(), 3u) << run.out;
  const std::string holder = "in use by " + std::string(program_invocation_short_name) + " (pid ";
  // Rows follow COM order. Two spaces separate the name from the device path, and the path is that
  // of the port's slave.
  EXPECT_EQ(lines[0].find("COM1  " + free_port->SlavePath()), 0u) << lines[0];
  EXPECT_NE(lines[0].find("  opens"), std::string::npos);
  EXPECT_NE(lines[1].find("does not open: " + holder), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2].find("COM3  /dev/null"), 0u) << lines[2];
  EXPECT_NE(lines[2].find("does not open: not a serial port"), std::string::npos);

  // The JSON form is two lines: one object listing the ports, then the end event with exit code 0.
  const std::vector<std::string> json_lines = Lines(Flash({"--list", "--json"}).out);
  ASSERT_EQ(json_lines.size(), 2u);
  const nlohmann::json listed = nlohmann::json::parse(json_lines[0]);
  EXPECT_EQ(nlohmann::json::parse(json_lines[1]), (nlohmann::json{{"event", "end"}, {"exit_code", 0}}));
  ASSERT_GE(listed["ports"].size(), 3u);
  EXPECT_EQ(listed["ports"][0]["name"], "COM1");
  EXPECT_EQ(listed["ports"][0]["device"], free_port->SlavePath());
  EXPECT_EQ(listed["ports"][0]["opens"], true);
  EXPECT_EQ(listed["ports"][1]["problem"].get<std::string>().rfind(holder, 0), 0u);
  EXPECT_EQ(listed["ports"][2]["problem"], "not a serial port");
}

TEST_F(FlashProgram, CheckReadsAnImageWithoutAnyPort) {
  folder.Write("damaged.fmw", "00 02 AA BB 00 09 CC");
  Finished run = Flash({"--check", "image.fmw"});
  EXPECT_EQ(run.exit_code, 0);
  // 2064 bytes is 8 packets times 258 bytes.
  EXPECT_EQ(run.out, "image.fmw: 2064 bytes, 8 packets, largest packet 258 bytes\n");
  run = Flash({"--check", "damaged.fmw"});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.err,
            "vobisk-flash: damaged.fmw: not a valid firmware image: the packet at offset 4 runs past the end of the "
            "image (7 bytes)\n");
  const std::vector<std::string> json_lines = Lines(Flash({"--check", "--json", "damaged.fmw"}).out);
  ASSERT_EQ(json_lines.size(), 2u);
  const nlohmann::json damaged = nlohmann::json::parse(json_lines[0]);
  EXPECT_EQ(damaged["valid"], false);
  EXPECT_EQ(damaged["offset"], 4);
  EXPECT_EQ(nlohmann::json::parse(json_lines[1])["exit_code"], 3);
}

TEST_F(FlashProgram, JsonEventsEndInAResultPerPort) {
  Device(1);
  Device(2);
  // With -m and --all both ports are flashed. Each line must parse as JSON, since parse throws and
  // fails the test on any other line.
  const Finished run = Flash({"--json", "-m", "--all", "image.fmw"});
  EXPECT_EQ(run.exit_code, 0);
  std::map<std::string, std::string> results;
  std::vector<std::string> events;
  for (const std::string& line : Lines(run.out)) {
    const nlohmann::json event = nlohmann::json::parse(line);  // every line one JSON object
    events.push_back(event["event"]);
    // Results are keyed by port, so a second result for the same port would replace the first.
    if (event["event"] == "result") results[event["port"]] = event["result"];
  }
  EXPECT_EQ(results, (std::map<std::string, std::string>{{"COM1", "updated"}, {"COM2", "updated"}}));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "start");
  EXPECT_EQ(events.back(), "end");
}

TEST_F(FlashProgram, AGangOfEightFinishesAroundARejectingAndASilentDevice) {
  sim::SimOptions rejecting = test::Bootloader(), silent = test::Bootloader();
  rejecting.reject_all = true;
  silent.silent_after = 1;
  // COM3 rejects everything and COM6 goes silent after 1, as set above; the six others take the
  // image, and the run ends with 1.
  for (int com = 1; com <= 8; ++com) Device(com, com == 3 ? rejecting : com == 6 ? silent : test::Bootloader());

  const Finished run = Flash({"-m", "--all", "image.fmw"});
  EXPECT_EQ(run.exit_code, 1);
  for (int com = 1; com <= 8; ++com) {
    SCOPED_TRACE(com);
    // devices holds the ports in the order Device added them, so COM n is at index n - 1.
    EXPECT_EQ(Received(*devices[com - 1]), com != 3 && com != 6);
  }
  const auto caption = [&](int com) {
    return "COM" + std::to_string(com) + " (" + (*devices[com - 1])->SlavePath() + ")";
  };
  const std::vector<std::string> table = Lines(run.out);
  // Nine lines are one header row plus one row per port in COM order, so table[3] is COM3 and
  // table[6] is COM6.
  ASSERT_EQ(table.size(), 9u) << run.out;
  EXPECT_EQ(table[0].find("PORT "), 0u);
  EXPECT_NE(table[0].find(" RESULT "), std::string::npos);
  EXPECT_EQ(table[3].find(caption(3)), 0u) << table[3];
  EXPECT_NE(table[3].find("  rejected 4 times (13 13 13 13)"), std::string::npos) << table[3];
  EXPECT_NE(table[6].find("  no answer from the device"), std::string::npos) << table[6];
  EXPECT_NE(table[1].find("  updated"), std::string::npos) << table[1];
  // Error output holds exactly one line per failing port, in COM order.
  EXPECT_EQ(Lines(run.err),
            (std::vector<std::string>{
                "vobisk-flash: " + caption(3) + ": rejected 4 times (13 13 13 13): is the device in its bootloader?",
                "vobisk-flash: " + caption(6) + ": no answer from the device"}));
}

TEST_F(FlashProgram, CtrlCStopsTheGangAndLeavesEveryPortAsItWas) {
  folder.Write("large.fmw", mkimage::ToHexText(mkimage::MakeImage(1024, 64, 9)));
  sim::SimOptions throttled = test::Bootloader();
  // Throttled devices slow the upload so that it is still under way when the signal arrives.
  throttled.throttle = true;
  std::vector<test::TerminalState> before;
  // Each port's terminal settings are recorded before the program opens it, to be compared after
  // the interrupt.
  for (int com = 1; com <= 4; ++com) before.push_back(test::StateOf(Device(com, throttled)->SlavePath()));

  test::ChildProgram program({VOBISK_FLASH_PROGRAM, "-m", "--all", "large.fmw"},
                             {.dir = folder.path(), .stdout_file = "/dev/null", .stderr_file = "/dev/null"});
  // True only once every device has received at least one packet, so that SIGINT lands in the
  // middle of every upload.
  const auto uploading = [&] {
    for (const auto& device : devices)
      if ((*device)->PacketsReceived() == 0) return false;
    return true;
  };
  // Polls every 10 ms for up to 10 s.
  for (auto until = Clock::now() + 10s; !uploading() && Clock::now() < until;) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(uploading());

  const Clock::time_point interrupted = Clock::now();
  program.Signal(SIGINT);
  // 130 is 128 plus SIGINT's number 2, the usual exit code for a process ended by that signal.
  EXPECT_EQ(program.Wait(5s), 130);
  EXPECT_LT(Clock::now() - interrupted, 1s);
  for (int com = 1; com <= 4; ++com) {
    SCOPED_TRACE(com);
    const test::TerminalState after = test::StateOf(devices[com - 1]->operator->()->SlavePath());
    // The exclusive and locked marks are cleared, and speed and cflag are back to their values
    // from before the run.
    EXPECT_FALSE(after.exclusive);
    EXPECT_FALSE(after.locked);
    EXPECT_EQ(after.speed, before[com - 1].speed);
    EXPECT_EQ(after.cflag, before[com - 1].cflag);
    // 65664 is taken as the size of the whole large.fmw; fewer accepted bytes show that the upload
    // was cut short.
    EXPECT_NE((*devices[com - 1])->AcceptedImage().size(), 65664u) << "stopped in the middle";
  }
}

}  // namespace
}  // namespace vobisk
