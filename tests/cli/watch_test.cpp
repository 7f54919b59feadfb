// vobisk-flash --watch against simulated devices plugged into and unplugged from a COM folder,
// and --log.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "station/image_digest.h"
#include "tests/cli/flash_fixture.h"
#include "tests/support/terminal_state.h"

namespace vobisk {
namespace {

using namespace std::chrono_literals;
using test::Contents;
using test::Finished;
using test::FlashProgram;
using test::Lines;
using Json = nlohmann::json;

class Station : public FlashProgram {
 protected:
  // Starts the watch with JSON on a pipe the test reads.
  void StartWatch(std::vector<std::string> args) {
    args.insert(args.begin(), {"--watch", "--json", "--log", (folder / "log.jsonl").string()});
    args.push_back("image.fmw");
    watch = Start(args, {.stderr_file = folder / "err.txt"});
    Expect("watching");
  }
  // The next event, whatever it is (a null after 20 s of nothing).
  Json Next() {
    const std::string line = watch->ReadLine(20s);
    if (line.empty()) return nullptr;
    Json event = Json::parse(line);
    seen.push_back(event);
    return event;
  }
  // Reads events until one of the kind (and port) comes; it.
  Json Expect(const std::string& kind, const std::string& port = {}) {
    for (Json event = Next(); !event.is_null(); event = Next())
      if (event["event"] == kind && (port.empty() || event["port"] == port)) return event;
    ADD_FAILURE() << "no " << kind << " " << port;
    return nullptr;
  }
  // The board goes: its link leaves the COM folder, its line hangs up.
  void Unplug(int com) {
    std::erase_if(devices, [&](const auto& device) { return device->port_text() == "COM" + std::to_string(com); });
  }
  std::vector<Json> Records() {
    std::vector<Json> records;
    for (const std::string& line : Lines(Contents(folder / "log.jsonl"))) records.push_back(Json::parse(line));
    return records;
  }

  std::unique_ptr<test::ChildProgram> watch;
  std::vector<Json> seen;
};

TEST_F(Station, FlashesWhatIsPluggedInOnceAndLeavesTheRestAlone) {
  test::SimPort& there = Device(1);  // plugged before the station starts
  StartWatch({"-m", "--settle", "0"});
  EXPECT_EQ(Expect("present")["port"], "COM1");

  sim::SimOptions rejecting = test::Bootloader(), silent = test::Bootloader();
  rejecting.reject_all = true;
  silent.silent_after = 0;
  test::SimPort& good = Device(2);
  Device(3, rejecting);
  Device(4, silent);
  std::map<std::string, std::string> results;
  while (results.size() < 3) {
    const Json event = Expect("result");
    if (event.is_null()) break;
    results[event["port"]] = event["result"];
  }
  EXPECT_EQ(results,
            (std::map<std::string, std::string>{{"COM2", "updated"}, {"COM3", "rejected"}, {"COM4", "no_answer"}}));
  EXPECT_TRUE(Received(good));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(good->PacketsReceived(), 8) << "a board left plugged is flashed once";

  Unplug(2);
  EXPECT_EQ(Expect("gone")["port"], "COM2");
  test::SimPort& again = Device(2);
  EXPECT_EQ(Expect("appeared")["port"], "COM2");
  EXPECT_EQ(Expect("result", "COM2")["result"], "updated") << "plugged again, flashed again";
  EXPECT_TRUE(Received(again));
  EXPECT_TRUE(there->Chunks().empty()) << "there at the start: left alone";

  watch->Signal(SIGINT);
  EXPECT_EQ(Expect("end")["exit_code"], 130);
  EXPECT_EQ(watch->Wait(5s), 130);

  // One record per board and run, on the disk, whole.
  const std::vector<Json> records = Records();
  ASSERT_EQ(records.size(), 4u);
  std::map<std::string, int> runs;
  const std::string sha256 = Sha256Hex(Contents(folder / "image.fmw"));
  for (const Json& record : records) {
    ++runs[record["port"].get<std::string>() + " " + record["result"].get<std::string>()];
    EXPECT_TRUE(
        std::regex_match(record["time"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
    EXPECT_FALSE(record["host"].get<std::string>().empty());
    EXPECT_EQ(record["image"]["sha256"], sha256);
    EXPECT_EQ(record["image"]["bytes"], image.size());
    EXPECT_TRUE(record["usb"].is_null()) << "no USB adapter behind a pseudo-terminal";
  }
  EXPECT_EQ(runs, (std::map<std::string, int>{{"COM2 updated", 2}, {"COM3 rejected", 1}, {"COM4 no_answer", 1}}));
}

TEST_F(Station, CountEndsItAndACtrlCStopsAFlashLeavingThePortAsItWas) {
  {
    SCOPED_TRACE("--count 2, with the entry, in plain text");
    auto plain = Start({"--watch", "--count", "2", "--settle", "50", "image.fmw"}, {.stderr_file = folder / "e.txt"});
    // It says so once it has taken the ports there: whatever is plugged after is new.
    ASSERT_EQ(plain->ReadLine(20s).rfind("Watching for boards", 0), 0u);
    Device(1, {});
    Device(2, {});
    EXPECT_EQ(plain->Wait(30s), 0);
    EXPECT_TRUE(Received(*devices[0]));
    EXPECT_TRUE(Received(*devices[1]));
    devices.clear();
  }
  SCOPED_TRACE("Ctrl-C in the middle of a flash");
  image = mkimage::MakeImage(1024, 24, 51);  // about 4 s at 57600 baud
  folder.Write("image.fmw", mkimage::ToHexText(image));
  StartWatch({"-m", "--settle", "0"});
  sim::SimOptions throttled = test::Bootloader();
  throttled.throttle = true;
  test::SimPort& board = Device(1, throttled);
  const test::TerminalState before = test::StateOf(board->SlavePath());
  ASSERT_TRUE(board->WaitUntil([](const sim::SimDevice& d) { return d.PacketsReceived() >= 2; }, 10s));
  watch->Signal(SIGINT);
  EXPECT_EQ(watch->Wait(5s), 130);
  EXPECT_EQ(test::StateOf(board->SlavePath()), before) << "not exclusive, not locked, settings back";
  const std::vector<Json> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["result"], "interrupted");
  EXPECT_EQ(records[0]["exit_code"], 130);
}

// --count N: a board plugged while N are under way waits its turn, which comes when one under way
// ends without a result (pulled while it settles).
TEST_F(Station, ABoardBeyondTheCountWaitsItsTurn) {
  StartWatch({"-m", "--count", "1", "--settle", "3000"});
  Device(1);
  Expect("appeared", "COM1");
  Expect("settling", "COM1");
  test::SimPort& second = Device(2);  // seen before the first goes: it waits
  Unplug(1);
  Expect("gone", "COM1");
  Expect("appeared", "COM2");
  EXPECT_EQ(Expect("result", "COM2")["result"], "updated");
  EXPECT_EQ(Expect("end")["exit_code"], 0);
  EXPECT_EQ(watch->Wait(5s), 0);
  EXPECT_TRUE(Received(second));
}

// What appears in a station's folder and is no serial port is said once and holds no place: with
// --count 1 the board plugged after it is flashed and ends the watch.
TEST_F(Station, WhatIsNoSerialPortIsSaidOnceAndLeftAlone) {
  StartWatch({"-m", "--count", "1", "--settle", "0"});
  namespace fs = std::filesystem;
  ASSERT_EQ(::mkfifo((ports / "COM11").c_str(), 0600), 0);
  ports.Write("COM12", "a regular file");
  fs::create_symlink("/dev/null", ports / "COM13");
  fs::create_directory(ports / "COM14");
  fs::create_symlink(ports / "nowhere", ports / "COM15");
  fs::create_symlink(ports / "COM16", ports / "COM16");
  const std::map<std::string, std::string> expected = {{"COM11", "a FIFO"},
                                                       {"COM12", "a regular file"},
                                                       {"COM13", "not a serial port"},
                                                       {"COM14", "a directory"},
                                                       {"COM15", "a link that leads nowhere"},
                                                       {"COM16", "a loop of links"}};
  std::map<std::string, std::string> ignored;
  while (ignored.size() < expected.size()) {
    const Json event = Expect("ignored");
    if (event.is_null()) break;
    ignored[event["port"]] = event["reason"];
  }
  EXPECT_EQ(ignored, expected);
  test::SimPort& board = Device(1);
  EXPECT_EQ(Expect("result", "COM1")["result"], "updated");
  EXPECT_EQ(Expect("end")["exit_code"], 0);
  EXPECT_EQ(watch->Wait(5s), 0);
  EXPECT_TRUE(Received(board));
  // A device is known to be no terminal only once it is tried (COM13); nothing else gets a slot.
  for (const Json& event : seen) {
    EXPECT_TRUE(event["event"] != "appeared" || event["port"] == "COM1" || event["port"] == "COM13") << event;
    EXPECT_TRUE(event["event"] != "result" || event["port"] == "COM1") << event;
  }
}

// What a process holds, from /proc.
struct Holdings {
  long threads = 0, maps = 0, fds = 0, vm_kib = 0, rss_kib = 0;
};

Holdings HoldingsOf(pid_t pid) {
  namespace fs = std::filesystem;
  const fs::path proc = "/proc/" + std::to_string(pid);
  Holdings held;
  for (const std::string& line : Lines(Contents(proc / "status"))) {
    std::istringstream fields(line);
    std::string key;
    long value = 0;
    fields >> key >> value;
    if (key == "Threads:") held.threads = value;
    if (key == "VmSize:") held.vm_kib = value;
    if (key == "VmRSS:") held.rss_kib = value;
  }
  held.maps = static_cast<long>(Lines(Contents(proc / "maps")).size());
  for (const auto& fd : fs::directory_iterator(proc / "fd")) held.fds += fd.exists() || true;
  return held;
}

// A long shift: boards plugged, flashed and pulled one after another. What the station holds
// (threads, memory maps, address space, memory, descriptors) stays as it was after the first few,
// whatever the number (VOBISK_SOAK_BOARDS; scripts/soak.sh runs 100,000).
TEST_F(Station, StaysFlatOverALongShift) {
  const char* wanted = std::getenv("VOBISK_SOAK_BOARDS");
  const int boards = wanted ? std::atoi(wanted) : 300;
  const int warm_up = std::min(50, boards / 2);
  image = mkimage::MakeImage(16, 1, 61);
  folder.Write("image.fmw", mkimage::ToHexText(image));
  StartWatch({"-m", "--settle", "0"});
  Holdings after_warm_up;
  const auto started = std::chrono::steady_clock::now();
  for (int board = 1; board <= boards; ++board) {
    Device(1);
    ASSERT_EQ(Expect("result", "COM1")["result"], "updated") << "board " << board;
    Unplug(1);
    ASSERT_FALSE(Expect("gone", "COM1").is_null()) << "board " << board;
    seen.clear();
    if (board == warm_up) after_warm_up = HoldingsOf(watch->pid());
  }
  const Holdings at_end = HoldingsOf(watch->pid());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf(
      "%d boards in %.0f s; after %d -> after %d: threads %ld -> %ld, maps %ld -> %ld, fds %ld -> %ld, "
      "VmSize %ld -> %ld KiB, VmRSS %ld -> %ld KiB\n",
      boards, seconds, warm_up, boards, after_warm_up.threads, at_end.threads, after_warm_up.maps, at_end.maps,
      after_warm_up.fds, at_end.fds, after_warm_up.vm_kib, at_end.vm_kib, after_warm_up.rss_kib, at_end.rss_kib);
  // The last board's thread may have told its result and not yet been joined when its port is
  // gone: one thread more at either sample, never one per board.
  EXPECT_LE(at_end.threads, after_warm_up.threads + 1);
  EXPECT_EQ(at_end.fds, after_warm_up.fds);
  // A thread's stack is 8 MiB and two maps: a board's would show at once. What may come is an
  // allocator arena for threads (64 MiB reserved, two maps), of which glibc keeps a few per core.
  EXPECT_LE(at_end.maps, after_warm_up.maps + 8);
  EXPECT_LE(at_end.vm_kib, after_warm_up.vm_kib + 2 * 64 * 1024);
  // AddressSanitizer holds freed memory back (its quarantine, 256 MiB) to catch late uses: the
  // resident set of a sanitized program grows by design, so only a plain build is held to it.
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LE(at_end.rss_kib, after_warm_up.rss_kib + 4 * 1024);
#endif
  watch->Signal(SIGTERM);
  EXPECT_EQ(watch->Wait(5s), 143);
  EXPECT_EQ(Records().size(), static_cast<std::size_t>(boards));
}

TEST_F(Station, TwoProgramsAppendingToOneLogNeverMixTheirRecords) {
  std::vector<std::string> first = {"-m", "--log", "shared.jsonl"}, second = first;
  for (int com = 1; com <= 24; ++com) {
    Device(com);
    (com <= 12 ? first : second).insert((com <= 12 ? first : second).end(), {"-p", "COM" + std::to_string(com)});
  }
  first.push_back("image.fmw");
  second.push_back("image.fmw");
  auto one = Start(first, {.stdout_file = "/dev/null"});
  auto other = Start(second, {.stdout_file = "/dev/null"});
  EXPECT_EQ(one->Wait(30s), 0);
  EXPECT_EQ(other->Wait(30s), 0);
  const std::vector<std::string> lines = Lines(Contents(folder / "shared.jsonl"));
  ASSERT_EQ(lines.size(), 24u);
  std::set<std::string> ports;
  for (const std::string& line : lines) ports.insert(Json::parse(line).at("port").get<std::string>());
  EXPECT_EQ(ports.size(), 24u);
}

TEST_F(Station, ALogThatCannotBeOpenedEndsTheRunBeforeAnyLine) {
  test::SimPort& device = Device(1, {});
  const Finished run = Flash({"-p", "COM1", "--log", (folder / "no/such/folder/log").string(), "image.fmw"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("cannot open the log: No such file or directory"), std::string::npos) << run.err;
  EXPECT_TRUE(device->Chunks().empty());
}

}  // namespace
}  // namespace vobisk
