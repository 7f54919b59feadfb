#include "station/station_snapshot.h"

#include <gtest/gtest.h>

#include "tests/support/manual_clock.h"

namespace vobisk {
namespace {

// A board on a slot: the USB serial of its adapter ("" for none) and whether its run passes.
struct Attempt {
  std::string serial;
  bool passes;
};

Json CountersAfter(const std::vector<Attempt>& attempts) {
  StationSnapshot snapshot({"image.fmw", 2048, std::string(64, 'a')}, "station-1");
  for (std::size_t slot = 0; slot < attempts.size(); ++slot) {
    const PortLabel port{"/dev/ttyUSB" + std::to_string(slot % 2), "/dev/ttyUSB" + std::to_string(slot % 2)};
    std::optional<UsbDetails> usb;
    if (!attempts[slot].serial.empty()) usb = UsbDetails{"0403", "6001", "", "", attempts[slot].serial, "1-1"};
    snapshot.Appeared(slot, port, usb);
    PortReport report;
    report.port = port;
    report.result.outcome = attempts[slot].passes ? UploadOutcome::kSuccess : UploadOutcome::kRejected;
    snapshot.PortFinished(slot, report);
    snapshot.Gone(port);
  }
  return snapshot.Snapshot().at("counters");
}

// The counters: results, boards (an adapter's serial, or each appearance without one), the
// yield (boards that passed at last) and the first-pass yield (boards whose first attempt passed).
TEST(StationSnapshot, CountsBoardsAndTheirFirstAttempts) {
  const struct {
    const char* what;
    std::vector<Attempt> attempts;
    int passed, failed, boards;
    double yield, first_pass;
  } cases[] = {
      {"nothing yet", {}, 0, 0, 0, 0.0, 0.0},
      {"two good boards", {{"A", true}, {"B", true}}, 2, 0, 2, 1.0, 1.0},
      {"failed, plugged again, passed", {{"A", false}, {"A", true}}, 1, 1, 1, 1.0, 0.0},
      {"passed, then failed on a second try", {{"A", true}, {"A", false}}, 1, 1, 1, 1.0, 1.0},
      {"one bad board of four", {{"A", true}, {"B", true}, {"C", false}, {"D", true}}, 3, 1, 4, 0.75, 0.75},
      {"no serial: every appearance a board", {{"", false}, {"", true}}, 1, 1, 2, 0.5, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Json counters = CountersAfter(c.attempts);
    EXPECT_EQ(counters.at("passed"), c.passed);
    EXPECT_EQ(counters.at("failed"), c.failed);
    EXPECT_EQ(counters.at("boards"), c.boards);
    EXPECT_DOUBLE_EQ(counters.at("yield").get<double>(), c.yield);
    EXPECT_DOUBLE_EQ(counters.at("first_pass_yield").get<double>(), c.first_pass);
  }
}

// A long shift: what it remembers stays bounded, the counters go on counting.
TEST(StationSnapshot, StaysBoundedOverALongShift) {
  StationSnapshot snapshot({"image.fmw", 2048, std::string(64, 'a')}, "station-1");
  const PortLabel port{"/dev/ttyUSB0", "/dev/ttyUSB0"};
  const std::size_t boards = StationSnapshot::kBoardsRemembered + 10;
  for (std::size_t n = 0; n < boards; ++n) {
    snapshot.Appeared(0, port, UsbDetails{"0403", "6001", "", "", "S" + std::to_string(n), "1-1"});
    PortReport report;
    report.port = port;
    report.result.outcome = UploadOutcome::kSuccess;
    snapshot.PortFinished(0, report);
  }
  const Json state = snapshot.Snapshot(100000);
  EXPECT_EQ(state.at("counters").at("boards"), boards);
  EXPECT_EQ(state.at("records").size(), StationSnapshot::kRecordsKept);
  EXPECT_EQ(snapshot.Records(5).size(), 5u);
  EXPECT_EQ(state.at("records").back().at("usb").at("serial"), "S" + std::to_string(boards - 1));
  EXPECT_TRUE(state.at("records_pending").is_null()) << "no server, nothing waits";
  snapshot.SetPendingSource([] { return std::optional<std::size_t>(3); });
  EXPECT_EQ(snapshot.Snapshot().at("records_pending"), 3);
}

// A flashing slot shows its percent and rate from the clock the station runs on.
TEST(StationSnapshot, AFlashingSlotShowsPercentAndRate) {
  test::ManualClock clock;
  StationSnapshot snapshot({"image.fmw", 2048, std::string(64, 'a')}, "station-1", clock);
  const PortLabel port{"COM1", "/dev/ttyS0"};
  snapshot.Begin(RunInfo{{port}, {}, 2048, 8});
  snapshot.StageChanged(0, Stage::kUploading);
  clock.Advance(std::chrono::seconds(1));
  snapshot.Acknowledged(0, 512);
  const Json slot = snapshot.Snapshot().at("slots").at(0);
  EXPECT_EQ(slot.at("state"), "flashing");
  EXPECT_EQ(slot.at("percent"), 25);
  EXPECT_DOUBLE_EQ(slot.at("rate_kib_s").get<double>(), 0.5);
}

}  // namespace
}  // namespace vobisk
