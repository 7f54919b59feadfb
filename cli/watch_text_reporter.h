#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cli/output_sink.h"
#include "cli/text_reporter.h"
#include "serial/clock.h"
#include "station/run_events.h"

namespace vobisk::cli {

// A station's view for people. On a terminal (live) one line per port, redrawn in place, with
// what its board does (settling, percent and rate, the result, waiting for the board to go), and
// a line of totals; a board plugged again into the same port takes the same line. Off a terminal
// one line per event ("COM3 (/dev/ttyUSB0): appeared", "...: updated, 2064 bytes in 1.3 s",
// "...: gone"); quiet only the failures. Failures are also one line on standard error, except on
// the live view, which shows them in place.
class WatchTextReporter final : public WatchReporter {
 public:
  using Style = TextStyle;
  WatchTextReporter(Style style, OutputSink& output, const Clock& clock = SteadyClock());

  void Begin(const RunInfo& run) override;
  void StageChanged(std::size_t slot, Stage stage) override;
  void Acknowledged(std::size_t slot, std::size_t bytes) override;
  void Rejected(std::size_t slot, const PacketProgress& packet, std::uint8_t answer) override;
  void PortFinished(std::size_t slot, const PortReport& report) override;
  void Tick() override;
  void Finish(const RunEnd& end) override;

  void Watching(const std::string& method) override;
  void Present(const PortLabel& port) override;
  void Appeared(std::size_t slot, const PortLabel& port, const std::optional<UsbDetails>& usb) override;
  void Ignored(const PortLabel& port, const std::string& why) override;
  void Settling(std::size_t slot, const std::string& why) override;
  void Flashing(std::size_t slot) override;
  void Gone(const PortLabel& port) override;

 private:
  // One port's line: what is on it now.
  struct Line {
    std::string caption;
    std::string state;
    bool uploading = false;
    std::size_t acknowledged = 0;
    Clock::time_point upload_start{};
  };

  Line& LineOf(const PortLabel& port);
  void Event(const std::string& caption, const std::string& what);
  std::string View() const;
  void Draw(bool final);

  const Style style_;
  OutputSink& output_;
  const Clock& clock_;
  std::mutex mutex_;
  std::size_t image_bytes_ = 0;
  std::vector<Line> lines_;                     // in the order the ports were first seen
  std::map<std::string, std::size_t> line_of_;  // port name -> its line
  std::vector<std::size_t> slot_lines_;         // slot -> its line
  std::string method_;
  Clock::time_point since_{};
  int updated_ = 0, failed_ = 0;
  std::size_t drawn_lines_ = 0;  // of the last view put out; 0 before the first
};

}  // namespace vobisk::cli
