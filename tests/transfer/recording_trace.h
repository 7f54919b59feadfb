#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "transfer/trace_sink.h"

namespace vobisk::test {

// A trace sink that writes down the events of a run, in order ("opened PATH", "send 0 1",
// "answer 0 11", "ended 3", ...), and keeps the last result.
class RecordingTrace : public TraceSink {
 public:
  std::vector<std::string> log;
  UploadResult last;

  void ImageNotFound(std::string_view path) override { log.push_back("not found " + std::string(path)); }
  void PortNotOpened(const PortName& port, PortFailure) override { log.push_back("not opened " + port.text()); }
  void PortOpened(const PortName& port) override { log.push_back("opened " + port.text()); }
  void ImageRefused(std::string_view path, const ImageCheck&) override {
    log.push_back("refused " + std::string(path));
  }
  void PacketSending(const PacketProgress& p) override {
    log.push_back("send " + std::to_string(p.offset) + " " + std::to_string(p.send));
  }
  void PacketAccepted(const PacketProgress& p) override { log.push_back("accepted " + std::to_string(p.offset)); }
  void PacketRejected(const PacketProgress& p, std::uint8_t answer) override {
    // Two hex digits and the terminator fit in three chars. %02X pads small answers, so 0x5 is
    // logged as "05".
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", answer);
    log.push_back("rejected " + std::to_string(p.offset) + " " + hex);
  }
  void TransferEnded(const UploadResult& result) override {
    // The outcome is logged as its enum's integer value.
    log.push_back("ended " + std::to_string(static_cast<int>(result.outcome)));
  }
  void RunEnded(const UploadResult& result) override {
    // Kept so that tests can check the final result apart from the log.
    last = result;
    log.push_back("run ended");
  }
};

}  // namespace vobisk::test
