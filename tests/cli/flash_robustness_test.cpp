// The real vobisk-flash when its surroundings work against it: closed descriptors, a reader that
// does not read, signals in every stage, devices pulled, ports held by others.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/cli/flash_fixture.h"
#include "tests/support/terminal_state.h"

namespace vobisk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Finished;
using test::FlashProgram;
using test::Lines;

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  for (const auto until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(5ms))
    if (done()) return true;
  return done();
}

// Every line one JSON object, exactly one "end" and that one last; its exit code.
int EndOfJsonStream(const std::string& out) {
  const std::vector<std::string> lines = Lines(out);
  int ends = 0, code = -1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const nlohmann::json event = nlohmann::json::parse(lines[i]);  // throws on anything else
    if (event.at("event") != "end") continue;
    ++ends;
    EXPECT_EQ(i, lines.size() - 1) << "the end is the last line";
    code = event.at("exit_code");
  }
  EXPECT_EQ(ends, 1) << out;
  return code;
}

class FlashRobustness : public FlashProgram {
 protected:
  // What a port looked like before the run; after it, it must look so again.
  void Remember() {
    before.clear();
    for (const auto& device : devices) before.push_back(test::StateOf((*device)->SlavePath()));
  }
  void ExpectPortsAsBefore() {
    for (std::size_t i = 0; i < devices.size(); ++i) {
      SCOPED_TRACE("COM" + std::to_string(i + 1));
      const test::TerminalState after = test::StateOf((*devices[i])->SlavePath());
      EXPECT_FALSE(after.exclusive);
      EXPECT_FALSE(after.locked);
      EXPECT_EQ(after.speed, before[i].speed);
      EXPECT_EQ(after.cflag, before[i].cflag);
    }
  }
  void UseLargeImage() {
    image = mkimage::MakeImage(1024, 24, 21);  // about 4.3 s at 57600 baud
    folder.Write("image.fmw", mkimage::ToHexText(image));
  }

  std::vector<test::TerminalState> before;
};

TEST_F(FlashRobustness, ClosedStandardDescriptorsSendNothingButTheImage) {
  // Started as a careless service does: without standard input, output and error. The port must
  // not become the standard output, or the JSON would go on the line.
  test::SimPort& device = Device(1);
  auto program = Start({"-m", "--json", "-p", "COM1", "image.fmw"}, {.closed_standard = true});
  EXPECT_EQ(program->Wait(30s), 0);
  EXPECT_EQ(device->AcceptedImage(), image);
  EXPECT_EQ(device->NoiseBytes(), 0u);
  EXPECT_EQ(device->PacketsReceived(), 8);
}

TEST_F(FlashRobustness, AReaderThatDoesNotReadStallsNoUploadAndAStopStillStops) {
  // JSON into a FIFO whose reader never reads, with room for a page: the output stalls at once.
  UseLargeImage();
  sim::SimOptions throttled = test::Bootloader();
  throttled.throttle = true;
  for (int com = 1; com <= 8; ++com) Device(com, throttled);
  Remember();
  const fs::path fifo = folder / "events";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ::fcntl(reader, F_SETPIPE_SZ, 4096);

  auto program = Start({"-m", "--all", "--json", "image.fmw"}, {.stdout_file = fifo, .stderr_file = "/dev/null"});
  const auto packets = [&] {
    int least = 1 << 30;
    for (const auto& device : devices) least = std::min(least, (*device)->PacketsReceived());
    return least;
  };
  ASSERT_TRUE(WaitFor([&] { return packets() >= 2; }, 10s));
  int queued = 0;
  ASSERT_TRUE(WaitFor([&] { return ::ioctl(reader, FIONREAD, &queued) == 0 && queued >= 4000; }, 10s))
      << "the output has stalled";
  const int stalled_at = packets();
  EXPECT_TRUE(WaitFor([&] { return packets() >= stalled_at + 3; }, 5s)) << "the uploads go on";

  const Clock::time_point stop = Clock::now();
  program->Signal(SIGTERM);
  EXPECT_EQ(program->Wait(5s), 143);
  EXPECT_LT(Clock::now() - stop, 1s);
  ::close(reader);
  ExpectPortsAsBefore();
  for (const auto& device : devices) {
    const std::vector<std::uint8_t> got = (*device)->AcceptedImage();
    EXPECT_LT(got.size(), image.size()) << "stopped in the middle, not completed behind the signal";
    EXPECT_TRUE(std::equal(got.begin(), got.end(), image.begin()));
  }
}

TEST_F(FlashRobustness, AllNamesEveryPortItLeavesOutAndExpectCountsTheBoards) {
  test::SimPort& held = Device(2);
  Device(1);
  Device(3);
  test::PortHolder other(held.device_path());
  ASSERT_TRUE(other.holding());
  const std::string why = "in use by " + std::string(program_invocation_short_name) + " (pid ";
  const std::string caption = "COM2 (" + held->SlavePath() + ")";

  Finished run = Flash({"-m", "--all", "image.fmw"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err.rfind("vobisk-flash: " + caption + ": left out: " + why, 0), 0u) << run.err;
  const std::vector<std::string> table = Lines(run.out);
  ASSERT_EQ(table.size(), 4u) << run.out;
  EXPECT_EQ(table[3].find(caption), 0u) << table[3];
  EXPECT_NE(table[3].find("left out: " + why), std::string::npos) << table[3];

  run = Flash({"-m", "--all", "--expect", "3", "image.fmw"});
  EXPECT_EQ(run.exit_code, 4) << "a rack of three knows one is missing";
  run = Flash({"-m", "--all", "--expect", "2", "image.fmw"});
  EXPECT_EQ(run.exit_code, 0);

  run = Flash({"-m", "--all", "--json", "image.fmw"});
  EXPECT_EQ(EndOfJsonStream(run.out), 0);
  const nlohmann::json skipped = nlohmann::json::parse(Lines(run.out).front());
  EXPECT_EQ(skipped["event"], "skipped");
  EXPECT_EQ(skipped["port"], "COM2");
  EXPECT_EQ(skipped["device"], held->SlavePath());
  EXPECT_EQ(skipped["reason"].get<std::string>().rfind(why, 0), 0u);
  EXPECT_EQ(nlohmann::json::parse(Lines(run.out).back())["skipped"], 1);
}

// A stop signal in each stage of a run ends it with 128 + the signal and says so once, with
// nothing false before it (no "no port opens", no "does not open: interrupted").
TEST_F(FlashRobustness, AStopInEveryStageEndsWithItsCodeAndNothingFalse) {
  // The scans are stretched: every open in the COM folder takes 20 ms longer.
  // The first of them marks that the scan is under way.
  const fs::path scanning = folder / "scanning";
  const std::vector<std::string> slow = {
      std::string("LD_PRELOAD=") + VOBISK_SLOW_OPEN_PRELOAD, "VOBISK_SLOW_OPEN_DIR=" + ports.path().string(),
      "VOBISK_SLOW_OPEN_MARK=" + scanning.string(), "ASAN_OPTIONS=verify_asan_link_order=0"};
  UseLargeImage();
  sim::SimOptions throttled;  // running its normal firmware
  throttled.throttle = true;
  const sim::SimDevice* device = nullptr;
  struct Stage {
    const char* name;
    std::vector<std::string> args;
    std::function<bool()> reached;
  };
  const Stage stages[] = {
      {"scan", {"image.fmw"}, [&] { return fs::exists(scanning); }},
      {"list", {"--list"}, [&] { return fs::exists(scanning); }},
      {"entry", {"-p", "COM1", "image.fmw"}, [&] { return !device->Chunks().empty(); }},
      {"wait", {"-p", "COM1", "image.fmw"}, [&] { return device->InBootloader(); }},
      {"upload", {"-p", "COM1", "image.fmw"}, [&] { return device->PacketsReceived() >= 1; }},
  };
  for (const Stage& stage : stages) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(stage.name) + " " + strsignal(signal));
      devices.clear();
      device = &Device(1, throttled).device();
      Remember();
      fs::remove(scanning);
      const fs::path err = folder / "err.txt", out = folder / "out.txt";
      auto program = Start(stage.args, {.stdout_file = out, .stderr_file = err, .environment = slow});
      ASSERT_TRUE(WaitFor(stage.reached, 10s));
      program->Signal(signal);
      EXPECT_EQ(program->Wait(10s), 128 + signal);
      EXPECT_EQ(test::Contents(out), "");
      EXPECT_EQ(test::Contents(err), "vobisk-flash: interrupted\n");
      ExpectPortsAsBefore();
    }
  }
}

TEST_F(FlashRobustness, ADevicePulledDuringTheEntryOrTheWaitWentAway) {
  struct Case {
    const char* stage;
    std::function<bool(const sim::SimDevice&)> pull_when;
  };
  const Case cases[] = {
      {"entry", [](const sim::SimDevice& d) { return !d.Chunks().empty(); }},
      {"wait", [](const sim::SimDevice& d) { return d.InBootloader(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    devices.clear();
    test::SimPort& device = Device(1, {});
    auto program = Start({"-p", "COM1", "image.fmw"}, {.stderr_file = folder / "err.txt"});
    ASSERT_TRUE(device->WaitUntil(c.pull_when, 5s));
    devices.clear();  // unplugged: the link is gone, the line hung up
    EXPECT_EQ(program->Wait(10s), 1);
    const std::string err = test::Contents(folder / "err.txt");
    EXPECT_NE(err.find(": the device went away"), std::string::npos) << err;
  }
}

TEST_F(FlashRobustness, EveryJsonRunIsJsonLinesEndingInItsExitCode) {
  test::SimPort& device = Device(1);
  (void)device;
  struct Case {
    std::vector<std::string> args;
    int exit_code;
  };
  const Case cases[] = {
      {{"--json", "--frobnicate"}, 2},
      {{"--json", "-p"}, 2},
      {{"--json", "-p", "COM1", "missing.fmw"}, 3},
      {{"--json", "-p", "COM9", "image.fmw"}, 4},
      {{"--json", "--list"}, 0},
      {{"--json", "--check", "image.fmw"}, 0},
      {{"--json", "-m", "-p", "COM1", "image.fmw"}, 0},
      {{"--json", "-p", "socket://127.0.0.1:9", "image.fmw"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Finished run = Flash(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(EndOfJsonStream(run.out), c.exit_code);
    EXPECT_EQ(run.err, "") << "JSON readers get everything as JSON";
  }
}

TEST_F(FlashRobustness, AnInterruptedPortsResultCarriesTheCodeOfTheEnd) {
  UseLargeImage();
  sim::SimOptions throttled = test::Bootloader();
  throttled.throttle = true;
  test::SimPort& device = Device(1, throttled);
  auto program = Start({"--json", "-m", "-p", "COM1", "image.fmw"});
  ASSERT_TRUE(device->WaitUntil([](const sim::SimDevice& d) { return d.PacketsReceived() >= 1; }, 5s));
  program->Signal(SIGHUP);
  const std::string out = program->ReadAll(5s);
  EXPECT_EQ(program->Wait(5s), 129);
  EXPECT_EQ(EndOfJsonStream(out), 129);
  for (const std::string& line : Lines(out)) {
    const nlohmann::json event = nlohmann::json::parse(line);
    if (event["event"] == "result") {
      EXPECT_EQ(event["result"], "interrupted");
      EXPECT_EQ(event["exit_code"], 129);
    }
  }
}

TEST_F(FlashRobustness, OutputThatCannotBeWrittenIsAFailure) {
  Device(1);
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "text");
    std::vector<std::string> args = {"-m", "-p", "COM1", "image.fmw"};
    if (json) args.insert(args.begin(), "--json");
    auto program = Start(args, {.stdout_file = "/dev/full", .stderr_file = "/dev/null"});
    EXPECT_EQ(program->Wait(30s), 5);
  }
}

TEST_F(FlashRobustness, APortWhoseThreadCannotStartFailsAloneAndTheOthersAreUpdated) {
  // A pids cgroup leaves room for the program, its two output writers and two ports' threads.
  const fs::path pids = "/sys/fs/cgroup/pids";
  if (!fs::exists(pids / "cgroup.procs")) GTEST_SKIP() << "no pids cgroup controller on this machine";
  const fs::path group = pids / ("vobisk-test-" + std::to_string(::getpid()));
  ASSERT_TRUE(fs::create_directory(group));
  struct Removed {
    fs::path group;
    ~Removed() { ::rmdir(group.c_str()); }
  } removed{group};
  std::ofstream(group / "pids.max") << 5;
  for (int com = 1; com <= 4; ++com) Device(com);
  const std::string command =
      "echo $$ > " + (group / "cgroup.procs").string() + " && exec " + VOBISK_FLASH_PROGRAM + " -m --all image.fmw";
  test::ChildProgram program({"/bin/sh", "-c", command}, {.dir = folder.path(), .stderr_file = folder / "err.txt"});
  const std::string out = program.ReadAll(30s);
  EXPECT_EQ(program.Wait(30s), 4);
  const std::string err = test::Contents(folder / "err.txt");
  EXPECT_NE(err.find("cannot start a thread"), std::string::npos) << err;
  int updated = 0;
  for (const auto& device : devices) updated += Received(*device);
  EXPECT_EQ(updated, 2) << out << err;
}

}  // namespace
}  // namespace vobisk
