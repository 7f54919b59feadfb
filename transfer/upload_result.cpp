/*
 * Maps port failures onto run outcomes and gives each outcome its machine-readable word.
 * IsOutcomeName and OutcomeNames both walk kOutcomes, so a new outcome needs an entry both there
 * and in OutcomeName's switch.
 */
#include "transfer/upload_result.h"

namespace vobisk {

UploadOutcome OutcomeOfOpenFailure(const PortFailure& failure) {
  // A time-out while opening still counts as a port that did not open; only an interruption is
  // reported differently.
  return failure.kind == PortError::kInterrupted ? UploadOutcome::kInterrupted : UploadOutcome::kPortNotOpened;
}

UploadOutcome OutcomeOfFailure(const PortFailure& failure) {
  switch (failure.kind) {
    // Once the transfer is under way, a time-out means the device stopped answering, not that the
    // port vanished.
    case PortError::kTimedOut: return UploadOutcome::kNoAnswer;
    case PortError::kInterrupted: return UploadOutcome::kInterrupted;
    default: return UploadOutcome::kDeviceGone;
  }
}

std::string_view OutcomeName(UploadOutcome outcome) {
  switch (outcome) {
    case UploadOutcome::kSuccess: return "updated";
    case UploadOutcome::kImageNotFound: return "image_not_found";
    case UploadOutcome::kImageInvalid: return "image_invalid";
    case UploadOutcome::kPortNotOpened: return "port_not_opened";
    case UploadOutcome::kNoAnswer: return "no_answer";
    case UploadOutcome::kRejected: return "rejected";
    case UploadOutcome::kDeviceGone: return "device_gone";
    case UploadOutcome::kInterrupted: return "interrupted";
  }
  // Reached only for a value outside the enumerators; "failed" is not in kOutcomes, so
  // IsOutcomeName rejects it.
  return "failed";
}

namespace {
// Listed in declaration order, which sets the order OutcomeNames prints them in.
constexpr UploadOutcome kOutcomes[] = {UploadOutcome::kSuccess,      UploadOutcome::kImageNotFound,
                                       UploadOutcome::kImageInvalid, UploadOutcome::kPortNotOpened,
                                       UploadOutcome::kNoAnswer,     UploadOutcome::kRejected,
                                       UploadOutcome::kDeviceGone,   UploadOutcome::kInterrupted};
}  // namespace

bool IsOutcomeName(std::string_view name) {
  for (const UploadOutcome outcome : kOutcomes)
    if (OutcomeName(outcome) == name) return true;
  return false;
}

std::string OutcomeNames() {
  std::string names;
  for (const UploadOutcome outcome : kOutcomes)
    names += (names.empty() ? "" : ", ") + std::string(OutcomeName(outcome));
  return names;
}

}  // namespace vobisk
