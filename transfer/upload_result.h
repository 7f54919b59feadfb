#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "serial/port_failure.h"
#include "transfer/firmware_image.h"

namespace vobisk {

// Which way an upload run ended.
enum class UploadOutcome {
  kSuccess,        // every packet accepted
  kImageNotFound,  // the image file did not open: missing, no access, not a regular file
  kImageInvalid,   // the image was refused (see ImageCheck): nothing was sent
  kPortNotOpened,  // the port did not open (port_failure tells why)
  kNoAnswer,       // no answer within the reply time-out, or a line that never went quiet
  kRejected,       // the fourth rejection of the same packet in a row
  kDeviceGone,     // the port went away during the transfer (port_failure tells how)
  kInterrupted,    // stopped from outside; the port was closed
};

struct UploadResult {
  UploadOutcome outcome = UploadOutcome::kSuccess;
  PortFailure port_failure;  // kPortNotOpened, kDeviceGone
  ImageCheck image;          // what the image check found, once the image was loaded
  // The answers that rejected the packet the run ended on (kRejected: four of them).
  std::vector<std::uint8_t> rejections;
  int resends = 0;  // packets sent again over the whole run
  std::size_t bytes_acknowledged = 0;
};

// How a port that failed ends a run: a port that did not open, and a port call that failed in
// the middle of a transfer (a time-out is a device that does not answer, anything else a device
// gone). A stop request is an interruption either way.
UploadOutcome OutcomeOfOpenFailure(const PortFailure& failure);
UploadOutcome OutcomeOfFailure(const PortFailure& failure);

// The outcome as a word for machines: "updated", "image_not_found", "image_invalid",
// "port_not_opened", "no_answer", "rejected", "device_gone", "interrupted".
std::string_view OutcomeName(UploadOutcome outcome);
// Whether `name` is an outcome's name; all of them, ", " between.
bool IsOutcomeName(std::string_view name);
std::string OutcomeNames();

}  // namespace vobisk
