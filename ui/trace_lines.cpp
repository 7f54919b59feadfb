/*
 * Writes the upload's trace lines to a C stream. Each event becomes one line of fixed wording,
 * assembled from pieces and flushed at once, so a program reading the pipe sees it without delay.
 */
#include "ui/trace_lines.h"

#include <string>

#include "serial/device_path.h"
#include "ui/printable_name.h"

namespace vobisk {

void TraceLines::Line(std::initializer_list<std::string_view> pieces) {
  // fwrite takes each piece's length, so the pieces need no terminating null and may hold escaped
  // names of any length.
  for (const std::string_view piece : pieces) std::fwrite(piece.data(), 1, piece.size(), out_);
  std::fflush(out_);
}

void TraceLines::ImageNotFound(std::string_view image_path) {
  Line({"Error: File '", PrintableName(image_path), "' not found.\n"});
}

// The lines name the port by its device path, "\\.\" and the port text, as they always have.
void TraceLines::PortNotOpened(const PortName& port, PortFailure) {
  Line({"Error: ", PrintableName(DevicePathFor(port.text())), " in use or does not exist.\n"});
}

void TraceLines::PortOpened(const PortName& port) { Line({PrintableName(DevicePathFor(port.text())), " opened.\n"}); }

void TraceLines::ImageRefused(std::string_view image_path, const ImageCheck&) {
  Line({"Error: File '", PrintableName(image_path), "' is not a valid firmware image.\n"});
}

// No text for each packet, only a flush, so anything still buffered goes out before the packet is
// sent.
void TraceLines::PacketSending(const PacketProgress&) { std::fflush(out_); }

void TraceLines::TransferEnded(const UploadResult& result) {
  switch (result.outcome) {
    // Success begins with \r to return to the start of the current line, while the failure lines
    // begin with \n to leave it.
    case UploadOutcome::kSuccess: Line({"\rTransferring.. 100% done.  \n"}); break;
    case UploadOutcome::kNoAnswer:
    case UploadOutcome::kDeviceGone: Line({"\nFailed: Target is not responding.\n"}); break;
    case UploadOutcome::kRejected: Line({"\nCRC error. File damaged.\n"}); break;
    default: break;  // stopped from outside: the caller knows
  }
}

void TraceLines::RunEnded(const UploadResult& result) {
  // Only success gets a closing line here; every other outcome was already reported by
  // TransferEnded or is left to the caller.
  if (result.outcome == UploadOutcome::kSuccess) Line({"Target updated successfully.\n"});
}

}  // namespace vobisk
