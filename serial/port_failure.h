#pragma once

#include <string>
#include <string_view>

namespace vobisk {

// Why the last failed call of the serial layer failed, as far as a front end needs to tell.
enum class PortError {
  kNone,
  kMissing,       // no such device (for a port on another machine: no such host, nobody listening)
  kBusy,          // held by another program
  kAccessDenied,  // no permission (on Linux: not in the dialout group)
  kNotSerial,     // opens, but is not a serial line (no line settings; a server without RFC 2217)
  kUnsupported,   // a setting this device or platform cannot do (a baud rate, say)
  kGone,          // the device went away while open (unplugged adapter, closed pseudo-terminal,
                  // a dropped connection)
  kTimedOut,      // a read or a write ended before all its bytes went (or a server did not answer)
  kNotOpen,       // the operation needs an open port
  kInterrupted,   // the wait was stopped from outside (a signal, Ctrl-C)
  kOther,
};

struct PortFailure {
  PortError kind = PortError::kNone;
  int code = 0;        // errno on Linux, GetLastError() on Windows
  std::string detail;  // words of the carrier's own where the kind is not enough, else empty

  bool operator==(const PortFailure&) const = default;
};

// The words every front end uses for a kind: "no such port", "in use by another program", ...
std::string_view Describe(PortError kind);

// The words for a failure: its detail when it has one, the kind's words, and for a code the
// table does not name, the system's own words ("Too many open files").
std::string Describe(const PortFailure& failure);

// The platform's error code mapped to its kind; the one place that knows the codes.
PortError ClassifyPlatformError(int code);

// The system's words for one of its error codes (strerror, FormatMessage).
std::string SystemErrorText(int code);

// The platform's codes for "no port is open" (EBADF, ERROR_INVALID_HANDLE) and for "stopped
// from outside" (EINTR, ERROR_CANCELLED).
int NotOpenCode();
int InterruptedCode();

// The last failure is recorded per thread, so that ports used on different threads at once
// (several uploads side by side) do not overwrite each other's.
PortFailure LastPortFailure();
void RecordPortFailure(int code, std::string detail = {});
void RecordPortFailure(const PortFailure& failure);
// A failure of a kind that no platform code stands for (a carrier's own, the same everywhere).
void RecordPortFailure(PortError kind, std::string detail = {});

}  // namespace vobisk
