// vobisk-flash: firmware updates from the command line, for scripts, CI and production lines.
#include <cstdio>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/flash_options.h"
#include "serial/interrupt.h"
#include "serial/stop_signals.h"

int main(int argc, char** argv) {
  // Ctrl-C, SIGTERM and SIGHUP stop every run at its next wait; each port is closed with its
  // settings restored before the program ends.
  vobisk::Interrupt interrupt;
  vobisk::RouteStopSignals(interrupt);

  const vobisk::cli::ParsedArguments parsed = vobisk::cli::ParseArguments(argc, argv);
  if (parsed.finished) {
    std::fputs(parsed.output.c_str(), stdout);
    std::fputs(parsed.error.c_str(), stderr);
    return parsed.exit_code;
  }
  switch (parsed.options.mode) {
    case vobisk::cli::Mode::kList: return vobisk::cli::ListPortsCommand(parsed.options, interrupt);
    case vobisk::cli::Mode::kCheck: return vobisk::cli::CheckImageCommand(parsed.options);
    case vobisk::cli::Mode::kFlash: return vobisk::cli::FlashCommand(parsed.options, interrupt);
  }
  return vobisk::cli::kUsageError;
}
