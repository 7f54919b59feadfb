#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "transfer/upload_result.h"

namespace vobisk {

// vobisk-flash's exit codes. The table below is the one place that says what they mean: --help is
// made from it, and the README and the manual page are checked against it.
enum ExitCode : int {
  kUpdated = 0,
  kDeviceFailed = 1,   // no answer, rejected, device gone
  kUsageError = 2,     // bad arguments, no port or several to choose from
  kImageBad = 3,       // image not found or invalid: nothing was sent
  kPortNotOpened = 4,  // a port did not open, or fewer boards than --expect
  kOutputFailed = 5,   // every device was updated, but the output or the log could not be written
  kInterrupted = 130,  // SIGINT; SIGTERM gives 143, SIGHUP 129
};

struct ExitCodeMeaning {
  std::string_view code;  // "0", ..., "130"
  std::string_view meaning;
};
std::span<const ExitCodeMeaning> ExitCodeTable();

int ExitCodeFor(UploadOutcome outcome);

inline int ExitCodeForSignal(int signal) { return 128 + signal; }

// What a run over several ports ends with. A stop signal wins over everything; then the first
// failure in port order; then too few updated boards for --expect (expected 0: no expectation);
// else 0. (Output that cannot be written turns a 0 into kOutputFailed at the very end.)
struct RunEnding {
  std::vector<UploadOutcome> outcomes;  // of the ports worked on, in port order
  int signal = 0;
  int expected = 0;
};
int CombinedExitCode(const RunEnding& ending);

}  // namespace vobisk
