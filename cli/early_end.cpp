/*
 * Ends a command early. JSON readers get an error event and then an end event on standard output;
 * otherwise one line goes to standard error.
 */
#include "cli/early_end.h"

#include "cli/json_reporter.h"
#include "station/json_line.h"

namespace vobisk::cli {

int EndEarly(const FlashOptions& options, OutputSink& output, int exit_code, const std::string& message) {
  if (options.json) {
    output.Out(JsonLine(ErrorEvent(message, exit_code)));
    output.Out(JsonLine(EndEvent(exit_code)));
  } else {
    output.Err("vobisk-flash: " + message + "\n");
  }
  return exit_code;
}

}  // namespace vobisk::cli
