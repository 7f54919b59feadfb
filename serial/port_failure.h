#pragma once

#include <string_view>

namespace vobisk {

// Why the last failed call of the serial layer failed, as far as a front end needs to tell.
enum class PortError {
  kNone,
  kMissing,       // no such device
  kBusy,          // held by another program
  kAccessDenied,  // no permission (on Linux: not in the dialout group)
  kNotSerial,     // opens, but is not a serial line (no line settings)
  kUnsupported,   // a setting this device or platform cannot do (a baud rate, say)
  kGone,          // the device went away while open (unplugged adapter, closed pseudo-terminal)
  kTimedOut,      // a read ended before all its bytes came
  kNotOpen,       // the operation needs an open port
  kInterrupted,   // the wait was stopped from outside (a signal, Ctrl-C)
  kOther,
};

struct PortFailure {
  PortError kind = PortError::kNone;
  int code = 0;  // errno on Linux, GetLastError() on Windows

  bool operator==(const PortFailure&) const = default;
};

// The words every front end uses for a kind: "no such port", "in use by another program", ...
std::string_view Describe(PortError kind);

// The platform's error code mapped to its kind; the one place that knows the codes.
PortError ClassifyPlatformError(int code);

// The platform's codes for "no port is open" (EBADF, ERROR_INVALID_HANDLE) and for "stopped
// from outside" (EINTR, ERROR_CANCELLED).
int NotOpenCode();
int InterruptedCode();

// The last failure is recorded per thread, so that ports used on different threads at once
// (several uploads side by side) do not overwrite each other's.
PortFailure LastPortFailure();
void RecordPortFailure(int code);

}  // namespace vobisk
