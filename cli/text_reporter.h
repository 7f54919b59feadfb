#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/output_sink.h"
#include "serial/clock.h"
#include "station/run_events.h"

namespace vobisk::cli {

// How a report for people is shown: live lines redrawn in place on a terminal, plain lines off
// one, or only what failed.
enum class TextStyle { kLive, kPlain, kQuiet };

// Progress and results for people. On a terminal (live) a line per port, redrawn in place:
// stage, bar, percent, bytes, rate and time left. Off a terminal no redrawing, only the end:
// for one port a line when it was updated, for several a table of port, result, time and
// resends. Every failure, and every port an automatic choice left out, is also one line on
// standard error, "vobisk-flash: PORT: what happened"; quiet prints nothing else. A stop signal
// is told once: by the live lines, else by one line on standard error.
class TextReporter final : public Reporter {
 public:
  using Style = TextStyle;
  TextReporter(Style style, OutputSink& output, const Clock& clock = SteadyClock());

  void Begin(const RunInfo& run) override;
  void StageChanged(std::size_t port, Stage stage) override;
  void Acknowledged(std::size_t port, std::size_t bytes) override;
  void Rejected(std::size_t port, const PacketProgress& packet, std::uint8_t answer) override;
  void PortFinished(std::size_t port, const PortReport& report) override;
  void Tick() override;
  void Finish(const RunEnd& end) override;

 private:
  struct PortState {
    std::string name;  // as shown, with its device
    Stage stage = Stage::kEnteringBootloader;
    bool started = false;
    std::size_t acknowledged = 0;
    int resends = 0;
    Clock::time_point upload_start{};
    std::optional<PortReport> report;
  };

  std::string LiveLine(const PortState& state, Clock::time_point now) const;
  std::string LiveView() const;

  const Style style_;
  OutputSink& output_;
  const Clock& clock_;
  std::mutex mutex_;
  std::vector<PortState> states_;
  std::vector<LeftOutPort> left_out_;
  std::size_t image_bytes_ = 0;
  std::size_t name_width_ = 0;
  bool drawn_ = false;
};

// "COM3 (/dev/ttyS2)": a port's name as messages show it, with the device it means when that
// says more than the name.
std::string PortCaption(const PortLabel& port);

// A port's result as the text reports say it: "updated, 2064 bytes in 1.3 s", or what went wrong
// and what to do about it.
std::string ResultText(const PortReport& report);

}  // namespace vobisk::cli
