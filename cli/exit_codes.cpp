/*
 * Maps each upload outcome to an exit code. No answer, rejection and a lost device share one code,
 * and the two image problems share another.
 */
#include "cli/exit_codes.h"

namespace vobisk::cli {

int ExitCodeFor(UploadOutcome outcome) {
  switch (outcome) {
    case UploadOutcome::kSuccess: return kUpdated;
    case UploadOutcome::kNoAnswer:
    case UploadOutcome::kRejected:
    case UploadOutcome::kDeviceGone: return kDeviceFailed;
    case UploadOutcome::kImageNotFound:
    case UploadOutcome::kImageInvalid: return kImageBad;
    case UploadOutcome::kPortNotOpened: return kPortNotOpened;
    case UploadOutcome::kInterrupted: return kInterrupted;
  }
  // Any outcome value not listed counts as a failed device.
  return kDeviceFailed;
}

}  // namespace vobisk::cli
