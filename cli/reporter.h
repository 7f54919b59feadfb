#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "transfer/flash_device.h"
#include "transfer/trace_sink.h"
#include "transfer/upload_result.h"

namespace vobisk::cli {

using Stage = FlashStage;

// How one port's run ended.
struct PortReport {
  std::string port;
  UploadResult result;
  double seconds = 0;
};

// Where the runs on several ports report to. The per-port calls come from the ports' threads;
// Tick (about ten times a second) and Finish come from the main thread.
class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void StageChanged(std::size_t port, Stage stage) = 0;
  virtual void Acknowledged(std::size_t port, std::size_t bytes, std::size_t image_bytes) = 0;
  // The device answered a packet with something else than 0x11; it is sent again unless this was
  // the fourth time.
  virtual void Rejected(std::size_t port, const PacketProgress& packet, std::uint8_t answer) = 0;
  virtual void PortFinished(std::size_t port, const PortReport& report) = 0;
  virtual void Tick() = 0;
  virtual void Finish(const std::vector<PortReport>& reports, int exit_code) = 0;
};

}  // namespace vobisk::cli
