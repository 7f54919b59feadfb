#include "transfer/packet_upload.h"

#include <chrono>
#include <string>

#include "protocol/device_protocol.h"
#include "transfer/image_file.h"
#include "transfer/port_line.h"

namespace vobisk {

namespace {

// A line that never goes quiet for 2 ms would keep the drain going for ever; after as long as a
// silent device gets, the device counts as not answering.
constexpr std::chrono::milliseconds kLongestDrain{2 * protocol::kReplyTimeoutMs};

// Ends the transfer on the port failure that was just recorded.
void EndOnPortFailure(UploadResult& result) {
  result.port_failure = TComPort::LastFailure();
  result.outcome = OutcomeOfFailure(result.port_failure);
  if (result.outcome == UploadOutcome::kNoAnswer) result.port_failure = {};
}

enum class Drain { kQuiet, kNeverQuiet, kFailed };

// Reads and throws away what the device sent since the last answer.
Drain DrainLine(TComPort& port, const Clock& clock) {
  port.SetTimeouts(protocol::kDrainTimeoutMs);
  const auto give_up = clock.Now() + kLongestDrain;
  std::uint8_t stale = 0;
  while (port.Read(&stale, 1)) {
    if (clock.Now() >= give_up) return Drain::kNeverQuiet;
  }
  return TComPort::LastFailure().kind == PortError::kTimedOut ? Drain::kQuiet : Drain::kFailed;
}

// The packet cycle on an open port, until every packet is accepted or the run has to end.
void SendPackets(const UploadContext& run, const FirmwareImage& image, UploadResult& result) {
  const std::size_t image_size = image.size();
  std::size_t offset = 0;
  int rejections = 0;  // of the current packet, in a row
  while (offset < image_size) {
    const PacketProgress packet{offset, image.PacketSizeAt(offset), rejections + 1, result.bytes_acknowledged,
                                image_size};
    switch (DrainLine(run.port, run.clock)) {
      case Drain::kQuiet: break;
      case Drain::kNeverQuiet: result.outcome = UploadOutcome::kNoAnswer; return;
      case Drain::kFailed: EndOnPortFailure(result); return;
    }
    run.port.SetTimeouts(protocol::kReplyTimeoutMs);
    run.trace.PacketSending(packet);
    // A device that takes no byte for as long as it may take to answer is as good as silent;
    // waiting for an answer to a packet that did not go out would only add that time again.
    std::uint8_t answer = 0;
    if (!run.port.Write(image.bytes().data() + offset, static_cast<std::uint32_t>(packet.size)) ||
        !run.port.Read(&answer, 1)) {
      EndOnPortFailure(result);
      return;
    }
    if (answer == protocol::kAcknowledge) {
      run.trace.PacketAccepted(packet);
      result.bytes_acknowledged += packet.size;
      result.rejections.clear();
      rejections = 0;
      offset += packet.size;
      continue;
    }
    run.trace.PacketRejected(packet, answer);
    result.rejections.push_back(answer);
    if (++rejections >= protocol::kSendsPerPacket) {
      result.outcome = UploadOutcome::kRejected;
      return;
    }
    ++result.resends;
  }
  result.outcome = UploadOutcome::kSuccess;
}

// The transfer of a checked image on an open port and the ways out of it: the end told, then the
// port and the file closed in the order each way out has them.
UploadResult Transfer(const UploadContext& run, const FirmwareImage& image, UploadResult& result, File& file) {
  SendPackets(run, image, result);
  run.trace.TransferEnded(result);
  if (result.outcome == UploadOutcome::kSuccess) {
    file.reset();
    run.port.Close();
  } else {
    run.port.Close();
    file.reset();
  }
  run.trace.RunEnded(result);
  return result;
}

// Exit B: the port did not open.
UploadResult PortNotOpened(const UploadContext& run, const PortName& port, UploadResult& result, File& file) {
  result.port_failure = TComPort::LastFailure();
  result.outcome = OutcomeOfOpenFailure(result.port_failure);
  run.trace.PortNotOpened(port, result.port_failure);
  file.reset();
  run.trace.RunEnded(result);
  return result;
}

}  // namespace

UploadResult UploadFirmware(const UploadContext& run, const char* image_path, const char* device_path,
                            std::uint32_t baud) {
  return UploadFirmware(run, image_path, PortName::FromDevicePath(device_path ? device_path : ""), baud);
}

UploadResult UploadFirmware(const UploadContext& run, const char* image_path, const PortName& port,
                            std::uint32_t baud) {
  UploadResult result;
  File file = OpenImageFile(image_path);
  if (!file) {
    result.outcome = UploadOutcome::kImageNotFound;
    run.trace.ImageNotFound(image_path);
    // Closes whatever port is open, the one of a bootloader entry this run is nested in included.
    run.port.Close();
    run.trace.RunEnded(result);
    return result;
  }
  if (!OpenAt(run.port, port, baud, protocol::kOpenTimeoutMs)) return PortNotOpened(run, port, result, file);
  run.trace.PortOpened(port);

  // An image cut short, with a garbage tail, or without any packet could leave the device
  // without a working program or pass for a success: it is refused before a byte goes out, and
  // nobody's port is held while the user reads the box.
  FirmwareImage image;
  result.image = LoadAndCheck(file.get(), image);
  if (!result.image.Good()) {
    result.outcome = UploadOutcome::kImageInvalid;
    run.trace.ImageRefused(image_path, result.image);
    run.port.Close();
    file.reset();
    run.trace.RunEnded(result);
    return result;
  }
  return Transfer(run, image, result, file);
}

UploadResult UploadImage(const UploadContext& run, const FirmwareImage& image, const PortName& port,
                         std::uint32_t baud) {
  UploadResult result;
  result.image.bytes = image.size();
  result.image.layout = image.Layout();
  File no_file;
  if (!OpenAt(run.port, port, baud, protocol::kOpenTimeoutMs)) return PortNotOpened(run, port, result, no_file);
  run.trace.PortOpened(port);
  return Transfer(run, image, result, no_file);
}

}  // namespace vobisk
