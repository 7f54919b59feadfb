#pragma once

#include "transfer/upload_result.h"

namespace vobisk::cli {

// vobisk-flash's exit codes. With several ports: 0 only if every one was updated, otherwise the
// code of the first failure in port order; a stop signal wins over all (128 + its number).
enum ExitCode : int {
  kUpdated = 0,
  kDeviceFailed = 1,   // no answer, rejected, device gone
  kUsageError = 2,     // bad arguments, no port or several to choose from
  kImageBad = 3,       // image not found or invalid: nothing was sent
  kPortNotOpened = 4,  // a port did not open
  kInterrupted = 130,  // SIGINT; SIGTERM gives 143, SIGHUP 129
};

int ExitCodeFor(UploadOutcome outcome);

inline int ExitCodeForSignal(int signal) { return 128 + signal; }

}  // namespace vobisk::cli
