/*
 * Turns run and watch events into JSON Lines on an OutputSink. Every call takes one mutex, so
 * lines from concurrent callers never interleave and states_ is never seen half-changed. states_
 * is indexed by the port or slot number of the calls. Begin fills it in run order, and Appeared
 * grows or resets it for watch slots. Acknowledged only stores a byte count. Tick turns changed
 * counts into progress lines at most every 250 ms per port, sent through OutLatest so only the
 * newest waits for a slow reader. PortFinished stops a port's progress, and Finish adds up the
 * run.
 */
#include "cli/json_reporter.h"

#include "station/device_record.h"
#include "station/result_text.h"

namespace vobisk::cli {

namespace {

constexpr std::chrono::milliseconds kProgressEvery{250};

const char* StageName(Stage stage) {
  switch (stage) {
    case Stage::kEnteringBootloader: return "entering_bootloader";
    case Stage::kWaiting: return "waiting";
    case Stage::kUploading: return "uploading";
  }
  // For any value outside the enum's named stages.
  return "";
}

}  // namespace

Json ErrorEvent(const std::string& message, int exit_code) {
  return {{"event", "error"}, {"message", message}, {"exit_code", exit_code}};
}

Json EndEvent(int exit_code) { return {{"event", "end"}, {"exit_code", exit_code}}; }

Json UsbJson(const std::optional<UsbDetails>& usb) {
  // Null, so the "usb" key is still present in the event.
  if (!usb) return nullptr;
  return {{"vendor_id", usb->vendor_id}, {"product_id", usb->product_id}, {"manufacturer", usb->manufacturer},
          {"product", usb->product},     {"serial", usb->serial},         {"path", usb->path}};
}

JsonReporter::JsonReporter(OutputSink& output, const Clock& clock) : output_(output), clock_(clock) {}

void JsonReporter::Emit(const Json& event) { output_.Out(JsonLine(event)); }

// Uses image_bytes_ and packets_, which are set by Begin.
void JsonReporter::EmitStart(const PortState& state) {
  Emit({{"event", "start"},
        {"port", state.label.name},
        {"device", state.label.device},
        {"bytes", image_bytes_},
        {"packets", packets_}});
}

void JsonReporter::Begin(const RunInfo& run) {
  const std::lock_guard lock(mutex_);
  image_bytes_ = run.image_bytes;
  packets_ = run.packets;
  // Kept for Finish's "skipped" count.
  left_out_ = run.left_out.size();
  for (const LeftOutPort& left : run.left_out)
    Emit({{"event", "skipped"}, {"port", left.port.name}, {"device", left.port.device}, {"reason", left.why}});
  for (const PortLabel& port : run.ports) {
    // A port's index in states_ is its index in run.ports, which later calls pass as `port`.
    states_.push_back({port});
    EmitStart(states_.back());
  }
}

void JsonReporter::Watching(const std::string& method) {
  const std::lock_guard lock(mutex_);
  Emit({{"event", "watching"}, {"method", method}});
}

void JsonReporter::Present(const PortLabel& port) {
  const std::lock_guard lock(mutex_);
  Emit({{"event", "present"}, {"port", port.name}, {"device", port.device}});
}

void JsonReporter::Appeared(std::size_t slot, const PortLabel& port, const std::optional<UsbDetails>& usb) {
  const std::lock_guard lock(mutex_);
  // A slot beyond the end grows the vector. Assigning a fresh state resets acknowledged, reported
  // and finished when a slot is reused.
  if (slot >= states_.size()) states_.resize(slot + 1);
  states_[slot] = {port};
  Emit({{"event", "appeared"}, {"port", port.name}, {"device", port.device}, {"usb", UsbJson(usb)}});
}

void JsonReporter::Ignored(const PortLabel& port, const std::string& why) {
  const std::lock_guard lock(mutex_);
  Emit({{"event", "ignored"}, {"port", port.name}, {"device", port.device}, {"reason", why}});
}

void JsonReporter::Settling(std::size_t slot, const std::string& why) {
  const std::lock_guard lock(mutex_);
  // The slot must already have been filled by Begin or Appeared; the same holds for the calls
  // below that index states_.
  Json event = {{"event", "settling"}, {"port", states_[slot].label.name}};
  if (!why.empty()) event["reason"] = why;
  Emit(event);
}

void JsonReporter::Flashing(std::size_t slot) {
  const std::lock_guard lock(mutex_);
  EmitStart(states_[slot]);
}

void JsonReporter::Gone(const PortLabel& port) {
  const std::lock_guard lock(mutex_);
  Emit({{"event", "gone"}, {"port", port.name}, {"device", port.device}});
}

void JsonReporter::StageChanged(std::size_t port, Stage stage) {
  const std::lock_guard lock(mutex_);
  Emit({{"event", "stage"}, {"port", states_[port].label.name}, {"stage", StageName(stage)}});
}

void JsonReporter::Acknowledged(std::size_t port, std::size_t bytes) {
  const std::lock_guard lock(mutex_);
  // No line here; Tick reports the count later.
  states_[port].acknowledged = bytes;
}

void JsonReporter::Rejected(std::size_t port, const PacketProgress& packet, std::uint8_t answer) {
  const std::lock_guard lock(mutex_);
  Emit({{"event", "resend"},
        {"port", states_[port].label.name},
        {"offset", packet.offset},
        {"send", packet.send},
        {"answer", HexBytes({answer})}});
}

void JsonReporter::PortFinished(std::size_t port, const PortReport& report) {
  const std::lock_guard lock(mutex_);
  PortState& state = states_[port];
  state.finished = true;
  Json event = {{"event", "result"}, {"port", state.label.name}, {"device", state.label.device}};
  const std::string message = DescribeResult(report.result, report.port_problem);
  AddOutcome(event, OutcomeOf(report), &message);
  // Present only when there were rejections, given as hex.
  if (!report.result.rejections.empty()) event["answers"] = HexBytes(report.result.rejections);
  if (report.result.port_failure.kind != PortError::kNone)
    event["port_error"] = std::string(Describe(report.result.port_failure.kind));
  Emit(event);
}

void JsonReporter::Tick() {
  const std::lock_guard lock(mutex_);
  const Clock::time_point now = clock_.Now();
  for (std::size_t i = 0; i < states_.size(); ++i) {
    PortState& state = states_[i];
    // Skips ports that are finished, whose count has not changed since the last report, or that
    // were reported less than 250 ms ago.
    if (state.finished || state.acknowledged == state.reported || now - state.last_progress < kProgressEvery) continue;
    state.reported = state.acknowledged;
    state.last_progress = now;
    // One key per port index, so a waiting progress line is replaced by the newer one.
    output_.OutLatest("progress " + std::to_string(i),
                      JsonLine({{"event", "progress"},
                                {"port", state.label.name},
                                {"bytes_acknowledged", state.acknowledged},
                                {"bytes", image_bytes_},
                                {"percent", image_bytes_ ? state.acknowledged * 100 / image_bytes_ : 0}}));
  }
}

void JsonReporter::Finish(const RunEnd& end) {
  const std::lock_guard lock(mutex_);
  Json event = EndEvent(end.exit_code);
  event["ports"] = end.results;
  event["updated"] = end.updated;
  // Every result that was not an update counts as failed.
  event["failed"] = end.results - end.updated;
  event["skipped"] = left_out_;
  // Present only when the run reports a pending count.
  if (end.records_pending) event["records_pending"] = *end.records_pending;
  Emit(event);
}

}  // namespace vobisk::cli
