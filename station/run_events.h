#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ports/port_details.h"

#include "transfer/flash_device.h"
#include "transfer/trace_sink.h"
#include "transfer/upload_result.h"

namespace vobisk {

using Stage = FlashStage;

// A port as reports name it: the text it was given as, and the device that means.
struct PortLabel {
  std::string name;    // "COM3", "/dev/serial/by-id/usb-...", "rfc2217://host:7001"
  std::string device;  // "/dev/ttyS2", or the name itself where it names no file
};

// A port that an automatic choice (--all, the one port that opens) left out, and why.
struct LeftOutPort {
  PortLabel port;
  std::string why;  // "in use by minicom (pid 1234)", "the system console", ...
};

// What a run works on, told before the first port starts.
struct RunInfo {
  std::vector<PortLabel> ports;
  std::vector<LeftOutPort> left_out;
  std::size_t image_bytes = 0;
  std::size_t packets = 0;
};

// How one port's run ended.
struct PortReport {
  PortLabel port;
  UploadResult result;
  int exit_code = 0;  // this port's own (an interrupted one: 128 + the stop signal)
  double seconds = 0;
  std::string port_problem;  // for a port that did not open: why, and what to do about it
  // Given when the run is concluded: the attempt's own id (a UUID), the one its record carries
  // wherever it is kept, and when it ended.
  std::string attempt_id;
  std::chrono::system_clock::time_point ended{};
};

// How the whole run ended.
struct RunEnd {
  std::vector<PortReport> reports;  // in port order (a station keeps none: it counts)
  std::size_t results = 0;          // ports with a result
  std::size_t updated = 0;
  int exit_code = 0;
  int signal = 0;  // the stop signal that ended it, 0 for none
  // Records still on their way to the log's server; none when the log takes them at once.
  std::optional<std::size_t> records_pending;
};

// Where a run over several ports reports to. Begin, Tick (about ten times a second) and Finish
// come from the main thread, the per-port calls from the ports' threads. No call waits for the
// output.
class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void Begin(const RunInfo& run) = 0;
  virtual void StageChanged(std::size_t port, Stage stage) = 0;
  virtual void Acknowledged(std::size_t port, std::size_t bytes) = 0;
  // The device answered a packet with something else than 0x11; it is sent again unless this was
  // the fourth time.
  virtual void Rejected(std::size_t port, const PacketProgress& packet, std::uint8_t answer) = 0;
  virtual void PortFinished(std::size_t port, const PortReport& report) = 0;
  virtual void Tick() = 0;
  virtual void Finish(const RunEnd& end) = 0;
};

// Where a watching station reports to: how it watches, the ports it leaves alone, the boards that
// come and go, and the run of each (the Reporter's per-port calls, by the slot of Appeared). A
// slot is given again once its board has gone and its run is over: a station's reporters hold no
// more than the boards on it. Begin comes first, with the image and no port.
class WatchReporter : public Reporter {
 public:
  virtual void Watching(const std::string& method) = 0;
  // There at the start: left alone until it goes and comes again.
  virtual void Present(const PortLabel& port) = 0;
  // A board appeared and its run begins in the slot.
  virtual void Appeared(std::size_t slot, const PortLabel& port, const std::optional<UsbDetails>& usb) = 0;
  // What appeared is no serial port (a FIFO, a file, a link that leads nowhere, a device that is
  // no terminal): said once, and left alone.
  virtual void Ignored(const PortLabel& port, const std::string& why) = 0;
  // Its port does not open yet (why), or it opened and the board settles.
  virtual void Settling(std::size_t slot, const std::string& why) = 0;
  // Its run starts.
  virtual void Flashing(std::size_t slot) = 0;
  virtual void Gone(const PortLabel& port) = 0;
};

}  // namespace vobisk
