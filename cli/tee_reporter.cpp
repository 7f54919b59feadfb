/*
 * Forwards each Reporter call to every reporter in the order of the vector given. The watch-only
 * calls go through ToStations and reach only the reporters that are WatchReporters; the others
 * never see them. The tee keeps the raw pointers and never deletes them, so each reporter must
 * outlive it.
 */
#include "cli/tee_reporter.h"

namespace vobisk::cli {

TeeReporter::TeeReporter(std::vector<Reporter*> reporters) : reporters_(std::move(reporters)) {}

template <typename Call>
void TeeReporter::ToStations(Call&& call) {
  // A reporter that is not a WatchReporter casts to null and is skipped, so the stations too are
  // called in the vector's order.
  for (Reporter* reporter : reporters_)
    if (auto* station = dynamic_cast<WatchReporter*>(reporter)) call(*station);
}

void TeeReporter::Begin(const RunInfo& run) {
  // Calls every reporter makes reach all of them, station or not.
  for (Reporter* r : reporters_) r->Begin(run);
}
void TeeReporter::StageChanged(std::size_t slot, Stage stage) {
  for (Reporter* r : reporters_) r->StageChanged(slot, stage);
}
void TeeReporter::Acknowledged(std::size_t slot, std::size_t bytes) {
  for (Reporter* r : reporters_) r->Acknowledged(slot, bytes);
}
void TeeReporter::Rejected(std::size_t slot, const PacketProgress& packet, std::uint8_t answer) {
  for (Reporter* r : reporters_) r->Rejected(slot, packet, answer);
}
void TeeReporter::PortFinished(std::size_t slot, const PortReport& report) {
  for (Reporter* r : reporters_) r->PortFinished(slot, report);
}
void TeeReporter::Tick() {
  for (Reporter* r : reporters_) r->Tick();
}
void TeeReporter::Finish(const RunEnd& end) {
  for (Reporter* r : reporters_) r->Finish(end);
}
void TeeReporter::Watching(const std::string& method) {
  // Only station reporters hear about the watch itself and the boards it sees.
  ToStations([&](WatchReporter& r) { r.Watching(method); });
}
void TeeReporter::Present(const PortLabel& port) {
  ToStations([&](WatchReporter& r) { r.Present(port); });
}
void TeeReporter::Appeared(std::size_t slot, const PortLabel& port, const std::optional<UsbDetails>& usb) {
  ToStations([&](WatchReporter& r) { r.Appeared(slot, port, usb); });
}
void TeeReporter::Ignored(const PortLabel& port, const std::string& why) {
  ToStations([&](WatchReporter& r) { r.Ignored(port, why); });
}
void TeeReporter::Settling(std::size_t slot, const std::string& why) {
  ToStations([&](WatchReporter& r) { r.Settling(slot, why); });
}
void TeeReporter::Flashing(std::size_t slot) {
  ToStations([&](WatchReporter& r) { r.Flashing(slot); });
}
void TeeReporter::Gone(const PortLabel& port) {
  ToStations([&](WatchReporter& r) { r.Gone(port); });
}

}  // namespace vobisk::cli
