#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "cli/output_sink.h"
#include "serial/clock.h"
#include "station/json_line.h"
#include "station/run_events.h"

namespace vobisk::cli {

// JSON Lines for calling programs: one object per line on standard output, its "event" naming
// it. The events and their keys are listed in the manual page (JSON EVENTS); a test holds the
// two together. Progress comes at most every 250 ms per port.
class JsonReporter final : public WatchReporter {
 public:
  JsonReporter(OutputSink& output, const Clock& clock = SteadyClock());

  void Begin(const RunInfo& run) override;
  void StageChanged(std::size_t port, Stage stage) override;
  void Acknowledged(std::size_t port, std::size_t bytes) override;
  void Rejected(std::size_t port, const PacketProgress& packet, std::uint8_t answer) override;
  void PortFinished(std::size_t port, const PortReport& report) override;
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
  struct PortState {
    PortLabel label;
    std::size_t acknowledged = 0;
    std::size_t reported = 0;
    Clock::time_point last_progress{};
    bool finished = false;
  };

  void Emit(const Json& event);
  void EmitStart(const PortState& state);

  OutputSink& output_;
  const Clock& clock_;
  std::mutex mutex_;
  std::size_t image_bytes_ = 0;
  std::size_t packets_ = 0;
  std::size_t left_out_ = 0;
  std::vector<PortState> states_;
};

// The events of the other commands and of failures before any port was worked on.
Json ErrorEvent(const std::string& message, int exit_code);
Json EndEvent(int exit_code);
// A USB adapter's identity as the events and the log give it; null for none.
Json UsbJson(const std::optional<UsbDetails>& usb);

}  // namespace vobisk::cli
