#pragma once

#include "serial/clock.h"
#include "serial/com_port.h"
#include "transfer/trace_sink.h"
#include "transfer/upload_result.h"
#include "ui/upload_window.h"

namespace vobisk {

// The window's account of an upload run: its trace lines (handed on to `trace_lines`) and what
// its progress bar, status line and message boxes show, each at the moment the run reaches it:
// before each packet the bar at acknowledged bytes × 100 / image size; at the end of a transfer
// that succeeded or found no answer the bar at 0 and hidden and the status line's words; a box
// for an image not found, a port that does not open, an image refused (once the port and the
// file are closed again).
class WindowUploadEvents final : public TraceSink {
 public:
  WindowUploadEvents(UploadWindow& window, TraceSink& trace_lines) : window_(window), trace_(trace_lines) {}

  void ImageNotFound(std::string_view image_path) override;
  void PortNotOpened(const PortName& port, PortFailure why) override;
  void PortOpened(const PortName& port) override { trace_.PortOpened(port); }
  void ImageRefused(std::string_view image_path, const ImageCheck& check) override;
  void PacketSending(const PacketProgress& packet) override;
  void PacketAccepted(const PacketProgress& packet) override { trace_.PacketAccepted(packet); }
  void PacketRejected(const PacketProgress& packet, std::uint8_t answer) override {
    trace_.PacketRejected(packet, answer);
  }
  void TransferEnded(const UploadResult& result) override;
  void RunEnded(const UploadResult& result) override;

 private:
  UploadWindow& window_;
  TraceSink& trace_;
};

// What a run of the window works with: the window (on the window's thread, or relayed to it), the
// trace lines, the port object, the clock of the drain.
struct WindowRun {
  UploadWindow& window;
  TraceSink& trace_lines;
  TComPort& port;
  const Clock& clock = SteadyClock();
};

// Shows the progress bar and uploads the file named in the window's file field to the port
// named in its port box, at 57600 baud; returns 0 after success, -1 after any failure.
int StartDirectUpload(const WindowRun& run);

// The window's result: 0 for a successful upload, -1 for any failure.
inline int WindowResult(const UploadResult& result) { return result.outcome == UploadOutcome::kSuccess ? 0 : -1; }

}  // namespace vobisk
