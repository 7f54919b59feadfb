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
    case PortError::kOther: break;
  }
  return "other error";
}

PortFailure LastPortFailure() { return last_failure; }

void RecordPortFailure(int code) { last_failure = {ClassifyPlatformError(code), code}; }

}  // namespace vobisk
