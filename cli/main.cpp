// vobisk-flash: firmware updates from the command line, for scripts, CI and production lines.
#include <chrono>
#include <cstdlib>

#include "cli/commands.h"
#include "cli/flash_options.h"
#include "cli/process_output.h"
#include "serial/interrupt.h"
#include "serial/standard_descriptors.h"
#include "serial/stop_signals.h"
#include "station/exit_codes.h"

namespace {
// After a stop request the output gets this long to be written; the ports are closed already.
constexpr std::chrono::milliseconds kOutputGrace{40};
}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: a port must never become the standard output.
  vobisk::EnsureStandardDescriptors();
  // Ctrl-C, SIGTERM and SIGHUP stop every run at its next wait; each port is closed with its
  // settings restored before the program ends.
  vobisk::Interrupt interrupt;
  vobisk::RouteStopSignals(interrupt);

  // Output is written by threads of its own: no upload waits for a reader. It lives until the
  // program ends; if a reader never takes it, the program ends without waiting for the writers.
  auto* output = new vobisk::cli::ProcessOutput;
  const vobisk::cli::ParsedArguments parsed = vobisk::cli::ParseArguments(argc, argv);
  int exit_code = vobisk::cli::RunCommand(parsed, *output, interrupt);
  if (!output->Drain(interrupt, kOutputGrace)) std::_Exit(exit_code);
  if (exit_code == vobisk::kUpdated && output->OutFailed()) exit_code = vobisk::kOutputFailed;
  delete output;
  return exit_code;
}
