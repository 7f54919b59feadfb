#pragma once

#include <vector>

#include "station/run_events.h"

namespace vobisk::cli {

// Hands every call on to several reporters, in the order given: what the program prints, and
// what the station's page shows. The calls a station makes go to the reporters that are a
// station's.
class TeeReporter final : public WatchReporter {
 public:
  explicit TeeReporter(std::vector<Reporter*> reporters);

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
  template <typename Call>
  void ToStations(Call&& call);

  std::vector<Reporter*> reporters_;
};

}  // namespace vobisk::cli
