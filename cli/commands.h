#pragma once

#include "cli/flash_options.h"
#include "cli/output_sink.h"
#include "serial/interrupt.h"

namespace vobisk::cli {

// What vobisk-flash does for its arguments: help, version or a usage error, the port list, an
// image check, or an update. All output goes to `output`; with --json it is JSON Lines from the
// first line to the last, ending with one "end" event that carries the exit code returned.
int RunCommand(const ParsedArguments& parsed, OutputSink& output, const Interrupt& interrupt);

}  // namespace vobisk::cli
