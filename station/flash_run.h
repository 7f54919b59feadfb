#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ports/port_usage.h"
#include "ports/port_watch.h"
#include "serial/interrupt.h"
#include "station/flash_log.h"
#include "station/image_load.h"
#include "station/port_choice.h"
#include "station/run_events.h"
#include "station/station_options.h"
#include "transfer/firmware_image.h"

namespace vobisk {

// What a run that flashes has before any port is touched: a whole image (a damaged or empty one
// never switches a device into its bootloader), read once, and the log when one is asked for.
struct RunBasis {
  FirmwareImage image;
  ImageLoad load;
  std::unique_ptr<FlashLog> log;
  std::string log_warning;  // what the run should know of its log (a server that is away)
};

// Why a run does not start: the exit code and one line's words.
struct Refusal {
  int exit_code = 0;
  std::string message;
};

// Prepares a run: the ports named can take it (a remote port well formed, and one that cannot
// change its rate only with the bootloader started by hand), the image is whole, the log opens.
// A refusal, or nothing when the run may start.
std::optional<Refusal> PrepareRun(const StationOptions& options, const Interrupt& stop, RunBasis& basis);

// Flashes the ports chosen (see ChoosePorts) all at once; the reporter hears the run from Begin
// to Finish. Returns the exit code (see CombinedExitCode), which Finish carries too.
int FlashChosenPorts(const StationOptions& options, const RunBasis& basis, const PortChoice& choice,
                     const PortUsage& usage, const Interrupt& stop, Reporter& reporter);

// A station on the watch's ports (see RunStation), from Begin to Finish; the exit code.
int WatchForBoards(const StationOptions& options, const RunBasis& basis, PortWatch& watch, const PortUsage& usage,
                   const Interrupt& stop, WatchReporter& reporter);

// The name records and the page give the station: --station, else the host name.
std::string StationName(const StationOptions& options);

// A run's records at its end, before the end is told: what waits for the log's server gets a last
// moment to go (2 s; 0.2 s once a stop came), the end says how many still wait, and a run that
// updated every device but could not record one of them ends with kOutputFailed.
void ConcludeRecords(FlashLog* log, RunEnd& end);

}  // namespace vobisk
