#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/reporter.h"

namespace vobisk::cli {

// JSON Lines for calling programs, one object per line on standard output, each with "event":
//   {"event":"start","port":...,"device":...,"bytes":N,"packets":K}
//   {"event":"stage","port":...,"stage":"entering_bootloader"|"waiting"|"uploading"}
//   {"event":"progress","port":...,"bytes_acknowledged":A,"bytes":N,"percent":P}   at most every 250 ms
//   {"event":"resend","port":...,"offset":O,"send":S,"answer":"55"}   (also the fourth, final rejection)
//   {"event":"result","port":...,"result":"updated"|"no_answer"|...,"message":...,"exit_code":C,
//    "seconds":T,"resends":R}
//   {"event":"end","exit_code":C,"ports":N,"failed":F}
class JsonReporter final : public Reporter {
 public:
  JsonReporter(std::vector<std::string> ports, std::vector<std::string> devices, std::size_t image_bytes,
               std::size_t packets, std::FILE* out = stdout);

  void StageChanged(std::size_t port, Stage stage) override;
  void Acknowledged(std::size_t port, std::size_t bytes, std::size_t image_bytes) override;
  void Rejected(std::size_t port, const PacketProgress& packet, std::uint8_t answer) override;
  void PortFinished(std::size_t port, const PortReport& report) override;
  void Tick() override;
  void Finish(const std::vector<PortReport>& reports, int exit_code) override;

 private:
  using Clock = std::chrono::steady_clock;
  struct PortState {
    std::string name;
    std::size_t acknowledged = 0;
    std::size_t reported = 0;
    Clock::time_point last_progress{};
    bool finished = false;
  };

  void Emit(const nlohmann::ordered_json& event);

  std::FILE* out_;
  std::size_t image_bytes_;
  std::mutex mutex_;
  std::vector<PortState> states_;
};

}  // namespace vobisk::cli
