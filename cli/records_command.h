#pragma once

#include "cli/flash_options.h"
#include "cli/output_sink.h"
#include "serial/interrupt.h"

namespace vobisk::cli {

// --records SOURCE: the records a source holds that the filters let through, as a table (times in
// UTC), JSON Lines ("record" events) or CSV with a header; with --summary the figures per image
// and per station instead. Every text a record holds is shown as text (a terminal's control
// characters escaped; a CSV cell that a spreadsheet would take for a formula starts with ').
// 0 when the source was read, 2 when it (or a filter) was not.
int RecordsCommand(const FlashOptions& options, OutputSink& output, const Interrupt& interrupt);

}  // namespace vobisk::cli
