/*
 * Checks ParseArguments on argument lists as vobisk-flash would receive them. It covers which
 * mode, ports and flags a valid list sets, which filters --records takes, and the exact one-line
 * message and usage exit code each bad list gets. It also checks that --help and -V finish at once
 * with text for standard output. Every test goes through Parse, which supplies the program name as
 * the first argument.
 */
#include "cli/flash_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/exit_codes.h"

namespace vobisk::cli {
namespace {

using Args = std::vector<std::string>;

// argv holds pointers into the strings of args, which live until ParseArguments returns, so the
// pointers stay valid for the whole call.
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
  // Each row gives the arguments, the mode, the ports in the order given, and the expected all,
  // manual, json and quiet flags. Ports keep their spelling: "-pCOM3" gives "COM3", and "ttyUSB0"
  // is not turned into a /dev path.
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
      // A scheme is a scheme in any case, for the spool as for the log.
      {{"--log", "POSTGRESQL://h/line", "--spool", "s.sqlite", "image.fmw"},
       Mode::kFlash,
       {},
       false,
       false,
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const ParsedArguments parsed = Parse(c.args);
    // An ASSERT inside the loop ends the whole test at the first row that fails to parse, printing
    // the parser's error; the rows after it go unchecked.
    ASSERT_FALSE(parsed.finished) << parsed.error;
    EXPECT_EQ(parsed.options.mode, c.mode);
    EXPECT_EQ(parsed.options.ports, c.ports);
    EXPECT_EQ(parsed.options.all, c.all);
    EXPECT_EQ(parsed.options.manual_bootloader, c.manual);
    EXPECT_EQ(parsed.options.json, c.json);
    EXPECT_EQ(parsed.options.quiet, c.quiet);
    // --list rows take no FILE, so the image is checked only for the other modes; in the --match
    // row this shows that image.fmw was not taken as a second VID:PID.
    if (c.mode != Mode::kList) {
      EXPECT_EQ(parsed.options.image, "image.fmw");
    }
  }
}

TEST(FlashOptions, RecordsTakeTheirFilters) {
  // One run sets every records filter together with one port, --summary and --csv; each value
  // comes back as given except --image.
  const ParsedArguments parsed =
      Parse({"--records", "sqlite:r.sqlite", "--since", "yesterday", "--until", "2026-12-13", "--serial", "A5",
             "--result", "updated", "--image", "ABCDEF12", "-p", "COM1", "--summary", "--csv"});
  ASSERT_FALSE(parsed.finished) << parsed.error;
  EXPECT_EQ(parsed.options.mode, Mode::kRecords);
  const RecordsQuery& query = parsed.options.records;
  EXPECT_EQ(query.source, "sqlite:r.sqlite");
  EXPECT_EQ(query.since, "yesterday");
  EXPECT_EQ(query.until, "2026-12-13");
  EXPECT_EQ(query.serial, "A5");
  EXPECT_EQ(query.result, "updated");
  // The image prefix is stored in lower case: "ABCDEF12" becomes "abcdef12".
  EXPECT_EQ(query.image, "abcdef12");
  EXPECT_EQ(parsed.options.ports, std::vector<std::string>{"COM1"});
  EXPECT_TRUE(query.summary);
  EXPECT_TRUE(query.csv);
}

TEST(FlashOptions, UsageErrorsAreOneLineWithExitCodeTwo) {
  struct Case {
    Args args;
    std::string error;
  };
  // Messages are compared whole. The running program adds "vobisk-flash: " before them and, for
  // unknown options, " (see --help)" after, as the program tests expect, so neither appears here.
  const Case cases[] = {
      {{}, "no firmware FILE given"},
      {{"--frobnicate", "image.fmw"}, "unknown option --frobnicate"},
      {{"-b", "115200", "image.fmw"}, "unknown option -b"},
      {{"-x"}, "unknown option -x"},
      {{"--expect", "0", "image.fmw"}, "--expect: Value 0 not in range 1 to 1000000"},
      {{"a.fmw", "b.fmw"}, "The following argument was not expected: b.fmw"},
      {{"-p"}, "--port: 1 required PORT missing"},
      {{"-p", "COM1", "--all", "image.fmw"}, "-p and --all exclude each other"},
      {{"--list", "image.fmw"}, "--list takes no FILE, port, -m, --expect, --log or --http"},
      {{"--check", "-p", "COM1", "image.fmw"}, "--check takes no port, -m, --expect, --log or --http"},
      {{"--check", "--list"}, "--list, --check, --watch and --records exclude each other"},
      {{"--records", "r.jsonl", "image.fmw"},
       "--records takes no FILE, --all, -m, --expect, --log, --http, --spool or --station, and one -p"},
      {{"--records", "r.jsonl", "-p", "COM1", "-p", "COM2"},
       "--records takes no FILE, --all, -m, --expect, --log, --http, --spool or --station, and one -p"},
      {{"--records", ""}, "--records wants a SOURCE"},
      {{"--records", "r.jsonl", "--json", "--csv"}, "--json and --csv exclude each other"},
      {{"--records", "r.jsonl", "--result", "passed"},
       "--result is one of updated, image_not_found, image_invalid, port_not_opened, no_answer, rejected, "
       "device_gone, interrupted"},
      {{"--records", "r.jsonl", "--image", "xyz"}, "--image is the image's SHA-256, or its first 6 hex digits or more"},
      {{"--records", "r.jsonl", "--since", ""}, "--since wants a value"},
      {{"--summary", "image.fmw"}, "--summary goes with --records"},
      {{"--spool", "s.sqlite", "--log", "r.jsonl", "image.fmw"}, "--spool PATH goes with --log postgresql://..."},
      {{"--spool", "s.sqlite", "--log", "postgres-shift.jsonl", "image.fmw"},
       "--spool PATH goes with --log postgresql://..."},
      {{"--station", "", "image.fmw"}, "--station wants a NAME of up to 255 bytes"},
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
    // Every bad list finishes parsing with kUsageError. The message is held in error alone and
    // output stays empty.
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
  // Only two pieces of the help text are looked for, so other wording can change without breaking
  // this.
  EXPECT_NE(help.output.find("Exit codes:"), std::string::npos);
  EXPECT_NE(help.output.find("--manual-bootloader"), std::string::npos);
  const ParsedArguments version = Parse({"-V"});
  // The version line is exactly the name, a space, VOBISK_TEST_VERSION and a newline.
  EXPECT_EQ(version.output, std::string("vobisk-flash ") + VOBISK_TEST_VERSION + "\n");
}

}  // namespace
}  // namespace vobisk::cli
