#pragma once

#include <string>

#include "cli/flash_options.h"
#include "cli/output_sink.h"

namespace vobisk::cli {

// A command that ends before any port or record is worked on: one line on standard error, or
// for JSON readers an error event and the end. Returns `exit_code`.
int EndEarly(const FlashOptions& options, OutputSink& output, int exit_code, const std::string& message);

}  // namespace vobisk::cli
