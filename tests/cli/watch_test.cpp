// vobisk-flash --watch against simulated devices plugged into and unplugged from a COM folder,
// and --log.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>

#include "cli/image_digest.h"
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
  const std::string sha256 = cli::Sha256Hex(Contents(folder / "image.fmw"));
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
    std::this_thread::sleep_for(300ms);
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
