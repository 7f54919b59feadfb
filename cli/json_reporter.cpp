#include "cli/json_reporter.h"

#include "cli/exit_codes.h"
#include "cli/result_text.h"

namespace vobisk::cli {

namespace {

constexpr std::chrono::milliseconds kProgressEvery{250};

const char* StageName(Stage stage) {
  switch (stage) {
    case Stage::kEnteringBootloader: return "entering_bootloader";
    case Stage::kWaiting: return "waiting";
    case Stage::kUploading: return "uploading";
  }
  return "";
}

}  // namespace

JsonReporter::JsonReporter(std::vector<std::string> ports, std::vector<std::string> devices, std::size_t image_bytes,
                           std::size_t packets, std::FILE* out)
    : out_(out), image_bytes_(image_bytes) {
  for (std::size_t i = 0; i < ports.size(); ++i) {
    states_.push_back({ports[i]});
    Emit({{"event", "start"},
          {"port", ports[i]},
          {"device", i < devices.size() ? devices[i] : ""},
          {"bytes", image_bytes},
          {"packets", packets}});
  }
}

void JsonReporter::Emit(const nlohmann::ordered_json& event) {
  const std::string line = event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

void JsonReporter::StageChanged(std::size_t port, Stage stage) {
  const std::lock_guard lock(mutex_);
  Emit({{"event", "stage"}, {"port", states_[port].name}, {"stage", StageName(stage)}});
}

void JsonReporter::Acknowledged(std::size_t port, std::size_t bytes, std::size_t) {
  const std::lock_guard lock(mutex_);
  states_[port].acknowledged = bytes;
}

void JsonReporter::Rejected(std::size_t port, const PacketProgress& packet, std::uint8_t answer) {
  const std::lock_guard lock(mutex_);
  Emit({{"event", "resend"},
        {"port", states_[port].name},
        {"offset", packet.offset},
        {"send", packet.send},
        {"answer", HexBytes({answer})}});
}

void JsonReporter::PortFinished(std::size_t port, const PortReport& report) {
  const std::lock_guard lock(mutex_);
  PortState& state = states_[port];
  state.finished = true;
  nlohmann::ordered_json event = {{"event", "result"},
                                  {"port", state.name},
                                  {"result", ResultName(report.result.outcome)},
                                  {"message", DescribeResult(report.result)},
                                  {"exit_code", ExitCodeFor(report.result.outcome)},
                                  {"seconds", report.seconds},
                                  {"resends", report.result.resends},
                                  {"bytes_acknowledged", report.result.bytes_acknowledged}};
  if (!report.result.rejections.empty()) event["answers"] = HexBytes(report.result.rejections);
  if (report.result.port_failure.kind != PortError::kNone)
    event["port_error"] = std::string(Describe(report.result.port_failure.kind));
  Emit(event);
}

void JsonReporter::Tick() {
  const std::lock_guard lock(mutex_);
  const Clock::time_point now = Clock::now();
  for (PortState& state : states_) {
    if (state.finished || state.acknowledged == state.reported || now - state.last_progress < kProgressEvery) continue;
    state.reported = state.acknowledged;
    state.last_progress = now;
    Emit({{"event", "progress"},
          {"port", state.name},
          {"bytes_acknowledged", state.acknowledged},
          {"bytes", image_bytes_},
          {"percent", image_bytes_ ? state.acknowledged * 100 / image_bytes_ : 0}});
  }
}

void JsonReporter::Finish(const std::vector<PortReport>& reports, int exit_code) {
  const std::lock_guard lock(mutex_);
  std::size_t failed = 0;
  for (const PortReport& report : reports) failed += report.result.outcome != UploadOutcome::kSuccess;
  Emit({{"event", "end"}, {"exit_code", exit_code}, {"ports", reports.size()}, {"failed", failed}});
}

}  // namespace vobisk::cli
