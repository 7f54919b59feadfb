#pragma once

#include <cstdio>

#include "transfer/trace_sink.h"

namespace vobisk {

// The window program's trace lines, on standard output, as calling programs read them:
//   "%s opened."                                    the port opened for the upload
//   "Error: File '%s' not found."                   exit A
//   "Error: %s in use or does not exist."           exit B
//   "Error: File '%s' is not a valid firmware image."  the image was refused
//   "\nFailed: Target is not responding."           no answer, a line never quiet, device gone
//   "\nCRC error. File damaged."                    four rejections in a row
//   "\rTransferring.. 100% done.  " then "Target updated successfully."   success
// Each line is flushed as it is written, and standard output is flushed before each packet.
// Names are printed with their control characters escaped (PrintableName). A line that cannot be
// written (nobody reads the pipe any more) is dropped; the run goes on.
class TraceLines final : public TraceSink {
 public:
  explicit TraceLines(std::FILE* out = stdout) : out_(out) {}

  void ImageNotFound(std::string_view image_path) override;
  void PortNotOpened(const PortName& port, PortFailure why) override;
  void PortOpened(const PortName& port) override;
  void ImageRefused(std::string_view image_path, const ImageCheck& check) override;
  void PacketSending(const PacketProgress& packet) override;
  void TransferEnded(const UploadResult& result) override;
  void RunEnded(const UploadResult& result) override;

 private:
  // Writes the pieces as one line and flushes it.
  void Line(std::initializer_list<std::string_view> pieces);

  std::FILE* out_;
};

}  // namespace vobisk
