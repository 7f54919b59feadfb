/*
 * Forwards each upload event to the trace and turns some of them into window calls: the bar's
 * position, hiding the bar and notices. StartDirectUpload shows the bar, reads the file and port
 * texts from the window, and runs UploadFirmware with these events. It returns UploadFirmware's
 * result mapped through WindowResult.
 */
#include "ui/window_upload.h"

#include <string>

#include "protocol/device_protocol.h"
#include "transfer/packet_upload.h"

namespace vobisk {

void WindowUploadEvents::ImageNotFound(std::string_view image_path) {
  trace_.ImageNotFound(image_path);
  window_.Tell(WindowNotice::kImageNotFound);
}

void WindowUploadEvents::PortNotOpened(const PortName& port, PortFailure why) {
  trace_.PortNotOpened(port, why);
  window_.Tell(WindowNotice::kPortNotAvailable);
}

// Only traced; the window shows nothing at this point.
void WindowUploadEvents::ImageRefused(std::string_view image_path, const ImageCheck& check) {
  trace_.ImageRefused(image_path, check);
}

void WindowUploadEvents::PacketSending(const PacketProgress& packet) {
  // Acknowledged bytes over image size in int, as the bar has always been driven: 0 to 99.
  window_.SetProgressPosition(static_cast<int>(packet.acknowledged) * 100 / static_cast<int>(packet.image_bytes));
  trace_.PacketSending(packet);
}

void WindowUploadEvents::TransferEnded(const UploadResult& result) {
  trace_.TransferEnded(result);
  const bool over = result.outcome == UploadOutcome::kSuccess || result.outcome == UploadOutcome::kNoAnswer ||
                    result.outcome == UploadOutcome::kDeviceGone;
  // Only success, no answer and device gone reset and hide the bar and tell a notice; any other
  // outcome leaves the bar as it stands.
  if (!over) return;
  window_.SetProgressPosition(0);
  window_.SetProgressVisible(false);
  // Success tells kUpdateFinished; no answer and device gone both tell kDeviceNotAnswering.
  window_.Tell(result.outcome == UploadOutcome::kSuccess ? WindowNotice::kUpdateFinished
                                                         : WindowNotice::kDeviceNotAnswering);
}

void WindowUploadEvents::RunEnded(const UploadResult& result) {
  trace_.RunEnded(result);
  // Nobody's port is held and the file is closed while the user reads it.
  if (result.outcome == UploadOutcome::kImageInvalid) window_.Tell(WindowNotice::kImageDamaged);
}

int StartDirectUpload(const WindowRun& run) {
  run.window.SetProgressVisible(true);
  // image_path keeps the text alive for the whole UploadFirmware call, since c_str() points into
  // it.
  const std::string image_path = run.window.FirmwareFileText();
  WindowUploadEvents events(run.window, run.trace_lines);
  return WindowResult(UploadFirmware({events, run.port, run.clock}, image_path.c_str(),
                                     PortName::Parse(run.window.PortText()), protocol::kUploadBaud));
}

}  // namespace vobisk
