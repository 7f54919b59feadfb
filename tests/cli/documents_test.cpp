// What the README, the manual page and --help say about exit codes and JSON events is what the
// program does: each is held against the one table or against the real program.
#include <signal.h>

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "cli/flash_options.h"
#include "station/exit_codes.h"
#include "tests/cli/flash_fixture.h"

namespace vobisk {
namespace {

using test::Contents;
using test::FlashProgram;
using test::Lines;
using namespace std::chrono_literals;

const std::string kManualPage = Contents(std::string(VOBISK_SOURCE_DIR) + "/packaging/man/vobisk-flash.1.scd");
const std::string kReadme = Contents(std::string(VOBISK_SOURCE_DIR) + "/README.md");

TEST(Documents, ExitCodesAreTheTablesEverywhere) {
  const char* argv[] = {"vobisk-flash", "--help"};
  const std::string help = cli::ParseArguments(2, argv).output;
  ASSERT_FALSE(kManualPage.empty());
  ASSERT_FALSE(kReadme.empty());
  for (const ExitCodeMeaning& row : ExitCodeTable()) {
    const std::string code(row.code), meaning(row.meaning);
    SCOPED_TRACE(code);
    EXPECT_NE(kManualPage.find("*" + code + "*\n\t" + meaning + "\n"), std::string::npos);
    EXPECT_NE(kReadme.find("| " + code + " | " + meaning + " |"), std::string::npos);
    EXPECT_NE(help.find(code + std::string(5 - code.size(), ' ') + meaning), std::string::npos);
  }
}

// The manual page's JSON EVENTS: each event's keys in order, and which of them may be missing.
struct Keys {
  std::vector<std::string> all;
  std::set<std::string> optional;
};
std::map<std::string, Keys> DocumentedEvents() {
  std::map<std::string, Keys> events;
  const std::size_t begin = kManualPage.find("# JSON EVENTS");
  const std::size_t end = kManualPage.find("\n# ", begin + 1);
  std::istringstream section(kManualPage.substr(begin, end - begin));
  const std::regex heading(R"(^\*(\w+)\*: (.*)$)");
  for (std::string line; std::getline(section, line);) {
    std::smatch match;
    if (!std::regex_match(line, match, heading)) continue;
    Keys& keys = events[match[1]];
    std::istringstream list(match[2].str());
    for (std::string key; std::getline(list >> std::ws, key, ',');) {
      const bool optional = key.front() == '[';
      if (optional) key = key.substr(1, key.size() - 2);
      keys.all.push_back(key);
      if (optional) keys.optional.insert(key);
    }
  }
  return events;
}

class JsonDocumented : public FlashProgram {};

TEST_F(JsonDocumented, EveryEventHasTheKeysTheManualPageGives) {
  const std::map<std::string, Keys> documented = DocumentedEvents();
  ASSERT_EQ(documented.size(), 20u) << "start, skipped, stage, progress, resend, result, error, ports, image, "
                                       "end, page, warning, record, summary, and the watch's watching, present, "
                                       "appeared, settling, ignored, gone";

  // Runs that between them give every event: an update (one device throttled long enough for
  // progress, one rejecting, one held by another program), a port that does not open, a missing
  // image, the list, a check.
  image = mkimage::MakeImage(1024, 4, 31);
  folder.Write("image.fmw", mkimage::ToHexText(image));
  sim::SimOptions throttled = test::Bootloader(), rejecting = test::Bootloader();
  throttled.throttle = true;
  rejecting.reject_all = true;
  Device(1, throttled);
  Device(2, rejecting);
  test::SimPort& held = Device(3);
  test::PortHolder holder(held.device_path());
  ASSERT_TRUE(holder.holding());
  std::string out = Flash({"--json", "--all", "-m", "image.fmw"}).out;
  out += Flash({"--json", "-p", "COM9", "image.fmw"}).out;
  out += Flash({"--json", "-p", "COM1", "missing.fmw"}).out;
  out += Flash({"--json", "--list"}).out;
  out += Flash({"--json", "--check", "image.fmw"}).out;
  // Records: a server that is away (a warning, and the spool), a file of them read back.
  out += Flash({"--json", "-m", "-p", "COM1", "--log", "postgresql://vobisk@127.0.0.1:1/x", "--spool",
                (folder / "spool.sqlite").string(), "image.fmw"})
             .out;
  out += Flash({"--json", "-m", "-p", "COM1", "--log", "records.jsonl", "image.fmw"}).out;
  folder.Write("more.jsonl", Contents(folder / "records.jsonl") + "no record\n");
  out += Flash({"--json", "--records", "more.jsonl"}).out;
  out += Flash({"--json", "--records", "more.jsonl", "--summary"}).out;
  {
    // A station with its page: one port there at the start; a board plugged in, flashed,
    // unplugged; a file that is no port; Ctrl-C.
    auto watch = Start({"--watch", "-m", "--json", "--http", "127.0.0.1:0", "image.fmw"});
    std::string events;
    const auto until = [&](const std::string& kind) {
      for (std::string line = watch->ReadLine(20s); !line.empty(); line = watch->ReadLine(20s)) {
        events += line + "\n";
        if (line.find("\"event\":\"" + kind + "\"") != std::string::npos) return;
      }
      ADD_FAILURE() << "no " << kind;
    };
    until("present");
    Device(7);
    until("result");
    devices.pop_back();
    until("gone");
    ports.Write("COM8", "not a port");
    until("ignored");
    watch->Signal(SIGINT);
    events += watch->ReadAll(5s);
    watch->Wait(5s);
    out += events;
  }

  std::set<std::string> seen;
  for (const std::string& line : Lines(out)) {
    const nlohmann::ordered_json event = nlohmann::ordered_json::parse(line);
    const std::string name = event.at("event");
    SCOPED_TRACE(line);
    ASSERT_TRUE(documented.count(name)) << "an event the manual page does not know";
    seen.insert(name);
    const Keys& keys = documented.at(name);
    std::vector<std::string> expected, got;
    for (const std::string& key : keys.all)
      if (!keys.optional.count(key) || event.contains(key)) expected.push_back(key);
    for (const auto& [key, value] : event.items())
      if (key != "event") got.push_back(key);
    EXPECT_EQ(got, expected);
  }
  for (const auto& [name, keys] : documented) EXPECT_TRUE(seen.count(name)) << name << " was never seen";
}

}  // namespace
}  // namespace vobisk
