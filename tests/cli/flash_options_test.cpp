#include "cli/flash_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/exit_codes.h"

namespace vobisk::cli {
namespace {

using Args = std::vector<std::string>;

ParsedArguments Parse(Args args) {
  args.insert(args.begin(), "vobisk-flash");
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  return ParseArguments(static_cast<int>(argv.size()), argv.data());
}

TEST(FlashOptions, ReadsWhatIsAskedFor) {
  struct Case {
    Args args;
    Mode mode;
    std::vector<std::string> ports;
    bool all, manual, json, quiet;
  };
  const Case cases[] = {
      {{"image.fmw"}, Mode::kFlash, {}, false, false, false, false},
      {{"-p", "COM1", "--port", "ttyUSB0", "--port=/dev/serial/by-id/x", "image.fmw"},
       Mode::kFlash,
       {"COM1", "ttyUSB0", "/dev/serial/by-id/x"},
       false,
       false,
       false,
       false},
      {{"-pCOM3", "image.fmw", "-m"}, Mode::kFlash, {"COM3"}, false, true, false, false},
      {{"--all", "--json", "image.fmw"}, Mode::kFlash, {}, true, false, true, false},
      {{"-a", "-q", "image.fmw"}, Mode::kFlash, {}, true, false, false, true},
      {{"--list"}, Mode::kList, {}, false, false, false, false},
      {{"-l", "--json"}, Mode::kList, {}, false, false, true, false},
      {{"--check", "image.fmw"}, Mode::kCheck, {}, false, false, false, false},
      // The manual's order: FILE after --match is no second VID:PID.
      {{"--watch", "--match", "0403:6001", "image.fmw"}, Mode::kWatch, {}, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const ParsedArguments parsed = Parse(c.args);
    ASSERT_FALSE(parsed.finished) << parsed.error;
    EXPECT_EQ(parsed.options.mode, c.mode);
    EXPECT_EQ(parsed.options.ports, c.ports);
    EXPECT_EQ(parsed.options.all, c.all);
    EXPECT_EQ(parsed.options.manual_bootloader, c.manual);
    EXPECT_EQ(parsed.options.json, c.json);
    EXPECT_EQ(parsed.options.quiet, c.quiet);
    if (c.mode != Mode::kList) {
      EXPECT_EQ(parsed.options.image, "image.fmw");
    }
  }
}

TEST(FlashOptions, UsageErrorsAreOneLineWithExitCodeTwo) {
  struct Case {
    Args args;
    std::string error;
  };
  const Case cases[] = {
      {{}, "no firmware FILE given"},
      {{"--frobnicate", "image.fmw"}, "unknown option --frobnicate"},
      {{"-b", "115200", "image.fmw"}, "unknown option -b"},
      {{"-x"}, "unknown option -x"},
      {{"--expect", "0", "image.fmw"}, "--expect: Value 0 not in range 1 to 1000000"},
      {{"a.fmw", "b.fmw"}, "The following argument was not expected: b.fmw"},
      {{"-p"}, "--port: 1 required PORT missing"},
      {{"-p", "COM1", "--all", "image.fmw"}, "-p and --all exclude each other"},
      {{"--list", "image.fmw"}, "--list takes no FILE, port, -m, --expect or --log"},
      {{"--check", "-p", "COM1", "image.fmw"}, "--check takes no port, -m, --expect or --log"},
      {{"--check", "--list"}, "--list, --check and --watch exclude each other"},
      {{"--watch", "--all", "image.fmw"}, "--watch takes no --all or --expect"},
      {{"--count", "2", "image.fmw"}, "--match, --settle and --count go with --watch"},
      {{"--watch", "--match", "0403", "image.fmw"}, "--match: VID:PID, four hex digits each, such as 0403:6001"},
      {{"--json", "-q", "image.fmw"}, "--json and --quiet exclude each other"},
      {{"-p", "", "image.fmw"}, "an empty PORT"},
      // A flag before an option with a value: the value is no option, whatever it looks like.
      {{"--watch", "--count", "-1", "image.fmw"}, "--count: Value -1 not in range 1 to 1000000"},
      {{"-q", "--settle", "-5", "image.fmw"}, "--settle: Value -5 not in range 0 to 600000"},
      {{"--log", "", "image.fmw"}, "--log wants a FILE, not an empty name"},
      {{"--watch", "-p", "RFC2217://h:1", "image.fmw"},
       "RFC2217://h:1: --watch waits for ports of this machine to appear; a port on another machine never does "
       "(flash it with -p, without --watch)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const ParsedArguments parsed = Parse(c.args);
    EXPECT_TRUE(parsed.finished);
    EXPECT_EQ(parsed.exit_code, kUsageError);
    EXPECT_EQ(parsed.error, c.error);
    EXPECT_TRUE(parsed.output.empty());
  }
}

TEST(FlashOptions, HelpAndVersionGoToStandardOutput) {
  const ParsedArguments help = Parse({"--help"});
  EXPECT_TRUE(help.finished);
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.output.find("Exit codes:"), std::string::npos);
  EXPECT_NE(help.output.find("--manual-bootloader"), std::string::npos);
  const ParsedArguments version = Parse({"-V"});
  EXPECT_EQ(version.output, std::string("vobisk-flash ") + VOBISK_TEST_VERSION + "\n");
}

}  // namespace
}  // namespace vobisk::cli
