#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/reporter.h"

namespace vobisk::cli {

// Progress and results for people. On a terminal (live) a line per port, redrawn in place:
// stage, bar, percent, bytes, rate and time left. Off a terminal no redrawing, only the end:
// for one port a line when it was updated, for several a table of port, result, time and
// resends. Every failure is also one line on standard error, "vobisk-flash: PORT: what
// happened"; quiet prints nothing else.
class TextReporter final : public Reporter {
 public:
  enum class Style { kLive, kPlain, kQuiet };
  TextReporter(Style style, std::vector<std::string> ports, std::FILE* out = stdout, std::FILE* err = stderr);

  void StageChanged(std::size_t port, Stage stage) override;
  void Acknowledged(std::size_t port, std::size_t bytes, std::size_t image_bytes) override;
  void Rejected(std::size_t, const PacketProgress&, std::uint8_t) override;
  void PortFinished(std::size_t port, const PortReport& report) override;
  void Tick() override;
  void Finish(const std::vector<PortReport>& reports, int exit_code) override;

 private:
  using Clock = std::chrono::steady_clock;
  struct PortState {
    std::string name;
    Stage stage = Stage::kEnteringBootloader;
    bool started = false;
    std::size_t acknowledged = 0;
    std::size_t image_bytes = 0;
    int resends = 0;
    Clock::time_point upload_start{};
    std::optional<PortReport> report;
  };

  std::string LiveLine(const PortState& state, Clock::time_point now) const;
  void Redraw();

  const Style style_;
  std::FILE* out_;
  std::FILE* err_;
  std::mutex mutex_;
  std::vector<PortState> states_;
  std::size_t name_width_ = 0;
  bool drawn_ = false;
};

}  // namespace vobisk::cli
