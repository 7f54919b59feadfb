/*
 * Checks and starts a flashing run, then sums it up. PrepareRun checks the ports, then reads the
 * image, then opens the log with the image's name, size and digest, refusing at the first step
 * that fails. FlashChosenPorts or WatchForBoards then use that RunBasis. ConcludeRecords settles
 * the log before the reporter is told how the run ended.
 */
#include "station/flash_run.h"

#include "protocol/device_protocol.h"
#include "serial/port_name.h"
#include "station/append_file.h"
#include "station/exit_codes.h"
#include "station/port_runner.h"
#include "station/record_target.h"
#include "station/result_text.h"
#include "station/watch_station.h"
#include "transfer/port_line.h"

namespace vobisk {

namespace {

using namespace std::chrono_literals;

// At a run's end, the records still on their way to a server get this long to go.
constexpr auto kLastSend = 2000ms;
// This limit is shorter after a stop, so an interrupted run exits soon.
constexpr auto kLastSendAfterStop = 200ms;

// A port named that cannot take this run: a malformed address of another machine's, or a port
// that cannot run the bootloader entry's line when it is to be sent.
std::string PortProblem(const StationOptions& options) {
  for (const std::string& text : options.ports) {
    const PortName port = PortName::Parse(text);
    // A malformed remote address is refused even with -m; the line check below is skipped when the
    // bootloader is started by hand.
    if (port.remote() && !port.address()) return ShownName(text) + ": " + port.problem();
    if (options.manual_bootloader) continue;
    if (const std::optional<std::string> problem = LineProblem(port, protocol::kEntryBaud))
      return ShownName(text) + ": " + *problem + "; start the bootloader by hand and use -m, or use rfc2217://";
  }
  return {};
}

}  // namespace

std::optional<Refusal> PrepareRun(const StationOptions& options, const Interrupt& stop, RunBasis& basis) {
  if (const std::string problem = PortProblem(options); !problem.empty()) return Refusal{kUsageError, problem};
  basis.load = LoadImageFile(options.image, basis.image);
  // The log is opened only after the image is good, because the records need its size and digest.
  if (!basis.load.good) return Refusal{kImageBad, ShownName(options.image) + ": " + basis.load.problem};
  if (options.log.empty()) return std::nullopt;
  std::string problem;
  basis.log = FlashLog::Open(options.log, options.spool, {options.image, basis.image.size(), basis.load.sha256},
                             StationName(options), stop, problem, basis.log_warning);
  if (!basis.log)
    return Refusal{kUsageError, ShownName(WithoutPassword(options.log)) + ": cannot open the log: " + problem};
  return std::nullopt;
}

int FlashChosenPorts(const StationOptions& options, const RunBasis& basis, const PortChoice& choice,
                     const PortUsage& usage, const Interrupt& stop, Reporter& reporter) {
  reporter.Begin({choice.ports, choice.left_out, basis.image.size(), basis.load.check.layout.packets});
  RunEnd end;
  end.reports =
      FlashPorts(choice.ports, basis.image, options.manual_bootloader, stop, usage, basis.log.get(), reporter);
  end.signal = stop.Signal();
  RunEnding ending{{}, end.signal, options.expect};
  for (const PortReport& report : end.reports) {
    ending.outcomes.push_back(report.result.outcome);
    end.updated += report.result.outcome == UploadOutcome::kSuccess;
  }
  end.results = end.reports.size();
  // Computed before ConcludeRecords, which may still turn 0 into kOutputFailed, and before Finish
  // carries the code.
  end.exit_code = CombinedExitCode(ending);
  ConcludeRecords(basis.log.get(), end);
  reporter.Finish(end);
  return end.exit_code;
}

int WatchForBoards(const StationOptions& options, const RunBasis& basis, PortWatch& watch, const PortUsage& usage,
                   const Interrupt& stop, WatchReporter& reporter) {
  // Begin gets empty port lists here; the ports come from the watch.
  reporter.Begin({{}, {}, basis.image.size(), basis.load.check.layout.packets});
  return RunStation(options, basis.image, watch, usage, stop, basis.log.get(), reporter);
}

std::string StationName(const StationOptions& options) {
  return options.station.empty() ? HostName() : options.station;
}

void ConcludeRecords(FlashLog* log, RunEnd& end) {
  if (log == nullptr) return;
  log->Settle(end.signal != 0 ? kLastSendAfterStop : kLastSend);
  end.records_pending = log->Pending();
  // Only a 0 is replaced, so the code from a failed device or from a signal is kept over a log
  // failure.
  if (log->Failed() && end.exit_code == kUpdated) end.exit_code = kOutputFailed;
}

}  // namespace vobisk
