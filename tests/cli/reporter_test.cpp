// The reporters on their own: what they print for a run told to them by hand, on a clock that
// moves only when the test says so.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/json_reporter.h"
#include "cli/text_reporter.h"
#include "station/exit_codes.h"
#include "tests/support/manual_clock.h"

namespace vobisk::cli {
namespace {

using namespace std::chrono_literals;

// What the reporters put out, in order: "out:", "err:" or "latest KEY:" and the text.
struct CapturedOutput final : OutputSink {
  // Every call on the sink appends exactly one entry, so a test can compare the whole sequence,
  // including the order of out, err and latest texts.
  std::vector<std::string> texts;
  void Out(std::string text) override { texts.push_back("out:" + text); }
  void Err(std::string text) override { texts.push_back("err:" + text); }
  // The key is kept in the recorded text, so a test can tell the live block's redraw apart from
  // one port's progress line.
  void OutLatest(const std::string& key, std::string text) override { texts.push_back("latest " + key + ":" + text); }
  // Gives an empty string when nothing was said, so an assertion on it fails as a plain mismatch
  // instead of calling back() on an empty vector.
  std::string Last() const { return texts.empty() ? "" : texts.back(); }
};

// Two ports, none left out; 2064 is the image size that both reporters show as the total bytes.
const RunInfo kTwoPorts{{{"COM1", "/dev/ttyUSB0"}, {"COM2", "/dev/ttyUSB1"}}, {}, 2064, 8};

// Only a success acknowledges the whole 2064 bytes; any other outcome reports 0. The exit code
// comes from ExitCodeFor, so each report carries the code for its outcome.
PortReport Report(const char* name, const char* device, UploadOutcome outcome, double seconds = 1.5) {
  PortReport report;
  report.port = {name, device};
  report.result.outcome = outcome;
  report.result.bytes_acknowledged = outcome == UploadOutcome::kSuccess ? 2064 : 0;
  report.exit_code = ExitCodeFor(outcome);
  report.seconds = seconds;
  return report;
}

TEST(TextReporter, LiveLinesKnowTheImageSizeFromTheStartAndRedrawInPlace) {
  CapturedOutput output;
  test::ManualClock clock;
  TextReporter reporter(TextReporter::Style::kLive, output, clock);
  reporter.Begin(kTwoPorts);
  // Port 0 is uploading and gets a bar from the first Tick, before any byte is acknowledged; port
  // 1 shows only its stage text.
  reporter.StageChanged(0, Stage::kUploading);
  reporter.StageChanged(1, Stage::kEnteringBootloader);
  reporter.Tick();
  ASSERT_EQ(output.texts.size(), 1u);
  // The first drawing is one Out holding both lines, each cleared with "\r\x1b[K" before it is
  // written.
  EXPECT_EQ(output.Last(),
            "out:\r\x1b[KCOM1 (/dev/ttyUSB0)  [------------------------]   0%  0/2064 B\n"
            "\r\x1b[KCOM2 (/dev/ttyUSB1)  entering the bootloader\n");

  // After 1000 ms with 1032 of 2064 bytes acknowledged: 50%, 12 of 24 marks, 1032 B/s shown as 1.0
  // KiB/s, and the remaining 1032 bytes at that rate take about 1 s, hence "0:01 left".
  clock.Advance(1000ms);
  reporter.Acknowledged(0, 1032);
  reporter.Tick();
  // Redraws go through OutLatest and begin with "\x1b[2A", which moves up over the two lines
  // already drawn so the block is overwritten in place.
  EXPECT_EQ(output.Last(),
            "latest live:\x1b[2A"
            "\r\x1b[KCOM1 (/dev/ttyUSB0)  [############------------]  50%  1032/2064 B  1.0 KiB/s  0:01 left\n"
            "\r\x1b[KCOM2 (/dev/ttyUSB1)  entering the bootloader\n");
}

TEST(TextReporter, TheEndOfARun) {
  struct Case {
    const char* what;
    TextReporter::Style style;
    std::vector<PortReport> reports;
    int signal;
    std::vector<std::string> expected;  // after Begin's own
  };
  const PortReport updated = Report("COM1", "/dev/ttyUSB0", UploadOutcome::kSuccess);
  const PortReport silent = Report("COM2", "/dev/ttyUSB1", UploadOutcome::kNoAnswer, 8.0);
  const PortReport stopped = Report("COM2", "/dev/ttyUSB1", UploadOutcome::kInterrupted, 0.5);
  // Quiet style prints only failures, on err. Plain style with several ports prints a table and
  // then each failure as a message. With signal 2, the interruption is reported once instead of
  // per port.
  const Case cases[] = {
      {"one port updated",
       TextReporter::Style::kPlain,
       {updated},
       0,
       {"out:COM1 (/dev/ttyUSB0): updated, 2064 bytes in 1.5 s\n"}},
      {"quiet: only the failure",
       TextReporter::Style::kQuiet,
       {updated, silent},
       0,
       {"err:vobisk-flash: COM2 (/dev/ttyUSB1): no answer from the device\n"}},
      {"several: a table, and the failure as a message",
       TextReporter::Style::kPlain,
       {updated, silent},
       0,
       {"out:PORT                 RESULT                     TIME      RESENDS\n"
        "COM1 (/dev/ttyUSB0)  updated                    1.5 s     0\n"
        "COM2 (/dev/ttyUSB1)  no answer from the device  8.0 s     0\n",
        "err:vobisk-flash: COM2 (/dev/ttyUSB1): no answer from the device\n"}},
      {"a stop signal is told once",
       TextReporter::Style::kQuiet,
       {updated, stopped},
       2,
       {"err:vobisk-flash: interrupted\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CapturedOutput output;
    test::ManualClock clock;
    TextReporter reporter(c.style, output, clock);
    reporter.Begin(kTwoPorts);
    reporter.Finish({c.reports, 0, c.signal});
    EXPECT_EQ(output.texts, c.expected);
  }
}

TEST(TextReporter, APortLeftOutIsAMessageAndARowOfTheTable) {
  CapturedOutput output;
  test::ManualClock clock;
  TextReporter reporter(TextReporter::Style::kPlain, output, clock);
  RunInfo run = kTwoPorts;
  // COM2 leaves the run's ports and becomes a left-out port with a reason. Begin reports it at
  // once on err, and Finish gives it a table row with no time or resends.
  run.ports.pop_back();
  run.left_out = {{{"COM2", "/dev/ttyUSB1"}, "in use by minicom (pid 4242)"}};
  reporter.Begin(run);
  EXPECT_EQ(output.Last(), "err:vobisk-flash: COM2 (/dev/ttyUSB1): left out: in use by minicom (pid 4242)\n");
  reporter.Finish({{Report("COM1", "/dev/ttyUSB0", UploadOutcome::kSuccess)}, 0, 0});
  // The RESULT column widens to fit its longest text, the left-out reason here.
  EXPECT_EQ(output.Last(),
            "out:PORT                 RESULT                                  TIME      RESENDS\n"
            "COM1 (/dev/ttyUSB0)  updated                                 1.5 s     0\n"
            "COM2 (/dev/ttyUSB1)  left out: in use by minicom (pid 4242)\n");
}

TEST(JsonReporter, ProgressAtMostEveryQuarterSecondAndOnlyTheLatestWaits) {
  CapturedOutput output;
  test::ManualClock clock;
  JsonReporter reporter(output, clock);
  reporter.Begin(kTwoPorts);
  // Begin emits one start event for each of the two ports.
  EXPECT_EQ(output.texts.size(), 2u) << "a start per port";
  clock.Advance(1000ms);
  reporter.Acknowledged(0, 258);
  reporter.Tick();
  // 258 of 2064 is 12.5%; the percent is shown as 12.
  EXPECT_EQ(output.Last(),
            "latest progress 0:"
            R"({"event":"progress","port":"COM1","bytes_acknowledged":258,"bytes":2064,"percent":12})"
            "\n");
  const std::size_t after_first = output.texts.size();
  // Only 100 ms have passed since the last progress, under 250 ms, so 516 is held back.
  clock.Advance(100ms);
  reporter.Acknowledged(0, 516);
  reporter.Tick();
  EXPECT_EQ(output.texts.size(), after_first) << "not before 250 ms";
  // With 250 ms reached, the held value goes out on this Tick without a new acknowledgement.
  clock.Advance(150ms);
  reporter.Tick();
  EXPECT_EQ(output.texts.size(), after_first + 1);
  // A Tick with no new acknowledgement emits nothing.
  reporter.Tick();
  EXPECT_EQ(output.texts.size(), after_first + 1) << "nothing new, nothing said";

  reporter.PortFinished(0, Report("COM1", "/dev/ttyUSB0", UploadOutcome::kSuccess));
  reporter.PortFinished(1, Report("COM2", "/dev/ttyUSB1", UploadOutcome::kNoAnswer));
  reporter.Finish({{Report("COM1", "/dev/ttyUSB0", UploadOutcome::kSuccess),
                    Report("COM2", "/dev/ttyUSB1", UploadOutcome::kNoAnswer)},
                   2,
                   1,
                   1,
                   0});
  // exit_code 1 matches the no-answer port, just as kNoAnswer gives 1 in the exit-code table
  // below.
  EXPECT_EQ(output.Last(), R"(out:{"event":"end","exit_code":1,"ports":2,"updated":1,"failed":1,"skipped":0})"
                           "\n");
}

TEST(ExitCodes, TheFirstFailureInPortOrderASignalOverAllTooFewForExpect) {
  using O = UploadOutcome;
  struct Case {
    std::vector<UploadOutcome> outcomes;
    int signal;
    int expected;
    int code;
  };
  // The first failure in port order picks the code: no answer or rejected give 1, port not opened
  // gives 4. A signal gives 128 plus its number (15 gives 143, 1 gives 129) over any outcome.
  // Fewer ports than expected gives 4 even when all succeed, but a failure among them still gives
  // its own code. No outcomes with nothing expected gives 0.
  const Case cases[] = {
      {{O::kSuccess, O::kSuccess}, 0, 0, 0},
      {{O::kNoAnswer, O::kRejected, O::kPortNotOpened, O::kSuccess}, 0, 0, 1},
      {{O::kPortNotOpened, O::kNoAnswer, O::kRejected, O::kSuccess}, 0, 0, 4},
      {{O::kSuccess, O::kRejected, O::kPortNotOpened, O::kNoAnswer}, 0, 0, 1},
      {{O::kSuccess, O::kPortNotOpened, O::kNoAnswer}, 0, 0, 4},
      {{O::kSuccess, O::kNoAnswer}, 15, 0, 143},
      {{O::kSuccess, O::kInterrupted}, 1, 0, 129},
      {{O::kSuccess, O::kSuccess}, 0, 3, 4},
      {{O::kSuccess, O::kSuccess, O::kSuccess}, 0, 3, 0},
      {{O::kSuccess, O::kRejected}, 0, 3, 1},
      {{}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(CombinedExitCode({c.outcomes, c.signal, c.expected}), c.code);
  }
}

}  // namespace
}  // namespace vobisk::cli
