/*
 * Maps upload outcomes and stop signals onto the program's exit codes and holds the table of what
 * each code means. CombinedExitCode folds a whole run's outcomes into one code, using the
 * precedence RunEnding states.
 */
#include "station/exit_codes.h"

#include <algorithm>

namespace vobisk {

std::span<const ExitCodeMeaning> ExitCodeTable() {
  // Declared static constexpr so the span returned below stays valid after the call.
  static constexpr ExitCodeMeaning kTable[] = {
      {"0", "every device updated"},
      {"1", "a device did not answer, went away, or rejected the image"},
      {"2", "usage error, or no port / several ports to choose from"},
      {"3", "image not found or invalid (nothing was sent)"},
      {"4", "a port did not open, or fewer devices were updated than --expect asks"},
      {"5", "the output or the log could not be written (every device was updated)"},
      {"130", "interrupted: 128 + the signal (130 SIGINT, 143 SIGTERM, 129 SIGHUP)"},
  };
  return kTable;
}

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
  // Reached only for a value that matches none of the enumerators.
  return kDeviceFailed;
}

int CombinedExitCode(const RunEnding& ending) {
  if (ending.signal != 0) return ExitCodeForSignal(ending.signal);
  for (const UploadOutcome outcome : ending.outcomes)
    if (outcome != UploadOutcome::kSuccess) return ExitCodeFor(outcome);
  // For example, with expected 3 and two outcomes that both succeeded, nothing failed above and 2
  // < 3, so the result is 4.
  if (ending.expected > 0 && static_cast<int>(ending.outcomes.size()) < ending.expected) return kPortNotOpened;
  return kUpdated;
}

}  // namespace vobisk
