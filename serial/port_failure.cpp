/*
 * Keeps the last serial failure per thread and turns kinds and failures into the words front ends
 * show. The platform files supply the code classification and the system text that Describe and
 * RecordPortFailure call.
 */
#include "serial/port_failure.h"

namespace vobisk {

namespace {
thread_local PortFailure last_failure;
}  // namespace

std::string_view Describe(PortError kind) {
  switch (kind) {
    case PortError::kNone: return "no error";
    case PortError::kMissing: return "no such port";
    case PortError::kBusy: return "in use by another program";
    case PortError::kAccessDenied: return "permission denied";
    case PortError::kNotSerial: return "not a serial port";
    case PortError::kUnsupported: return "setting not supported";
    case PortError::kGone: return "device went away";
    case PortError::kTimedOut: return "timed out";
    case PortError::kNotOpen: return "port not open";
    case PortError::kInterrupted: return "interrupted";
    // kOther falls out of the switch to the shared return, which also answers any value outside
    // the enum.
    case PortError::kOther: break;
  }
  return "other error";
}

std::string Describe(const PortFailure& failure) {
  // Detail wins. The system's words are used only for kOther with a nonzero code, so a classified
  // code such as EBUSY still reads as the kind's words.
  if (!failure.detail.empty()) return failure.detail;
  if (failure.kind == PortError::kOther && failure.code != 0) return SystemErrorText(failure.code);
  return std::string(Describe(failure.kind));
}

PortFailure LastPortFailure() { return last_failure; }

void RecordPortFailure(int code, std::string detail) {
  last_failure = {ClassifyPlatformError(code), code, std::move(detail)};
}

void RecordPortFailure(const PortFailure& failure) { last_failure = failure; }

void RecordPortFailure(PortError kind, std::string detail) { last_failure = {kind, 0, std::move(detail)}; }

}  // namespace vobisk
