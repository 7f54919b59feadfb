#pragma once

#include "cli/flash_options.h"
#include "serial/interrupt.h"

namespace vobisk::cli {

// The three things vobisk-flash does; each returns its exit code.
int ListPortsCommand(const FlashOptions& options, const Interrupt& interrupt);
int CheckImageCommand(const FlashOptions& options);
int FlashCommand(const FlashOptions& options, const Interrupt& interrupt);

}  // namespace vobisk::cli
