/*
 * Runs one device's update for the windowless front ends. Unless the bootloader was started by
 * hand, it sends the entry commands, waits the bootloader's start delay, then uploads the checked
 * image at the upload baud. Each stage is told to the observer before it starts. A port that does
 * not open for entry, a lost entry write or an interrupted wait returns early with the outcome
 * already set.
 */
#include "transfer/flash_device.h"

#include "protocol/device_protocol.h"
#include "transfer/bootloader_entry.h"
#include "transfer/packet_upload.h"

namespace vobisk {

namespace {

bool Vanished(const PortFailure& failure) {
  return failure.kind == PortError::kMissing || failure.kind == PortError::kGone;
}

}  // namespace

UploadResult FlashDevice(TComPort& port, const FirmwareImage& image, const FlashRequest& request, const Sleep& sleep,
                         FlashObserver& observer) {
  UploadResult result;
  result.image.bytes = image.size();
  result.image.layout = image.Layout();
  if (!request.manual_bootloader) {
    observer.StageChanged(FlashStage::kEnteringBootloader);
    const EntryResult entry = EnterBootloader(
        port, [&sleep](std::uint32_t ms) { sleep(std::chrono::milliseconds(ms)); }, request.port);
    if (!entry.entered) {
      result.port_failure = entry.failure;
      result.outcome = OutcomeOfOpenFailure(entry.failure);
      return result;
    }
    // A write that timed out during entry is tolerated; any other lost write ends the run.
    if (entry.lost.kind != PortError::kNone && entry.lost.kind != PortError::kTimedOut) {
      result.port_failure = entry.lost;
      result.outcome = OutcomeOfFailure(entry.lost);
      return result;
    }
    observer.StageChanged(FlashStage::kWaiting);
    // True means a stop request cut the wait short.
    if (sleep(protocol::kBootloaderStartDelay)) {
      result.outcome = UploadOutcome::kInterrupted;
      return result;
    }
  }
  observer.StageChanged(FlashStage::kUploading);
  result = UploadImage({observer, port}, image, request.port, protocol::kUploadBaud);
  // The entry reached the device a moment ago: a port that is not there any more went away.
  if (!request.manual_bootloader && result.outcome == UploadOutcome::kPortNotOpened && Vanished(result.port_failure))
    result.outcome = UploadOutcome::kDeviceGone;
  return result;
}

}  // namespace vobisk
