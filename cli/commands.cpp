/*
 * Runs the mode the parsed arguments ask for. Flash and watch share one path: PrepareRun fills a
 * RunBasis, a log warning is given, and the page is served if asked for. The run's reporter is
 * then paired with the page's, and Logged reports on the record log after the run. Every refusal
 * or interruption ends through EndEarly, so a JSON reader still gets an error event and an end
 * event.
 */
#include "cli/commands.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "cli/early_end.h"
#include "cli/event_log.h"
#include "cli/json_reporter.h"
#include "cli/records_command.h"
#include "cli/station_page.h"
#include "cli/tee_reporter.h"
#include "cli/terminal.h"
#include "cli/text_reporter.h"
#include "cli/watch_text_reporter.h"
#include "ports/port_list.h"
#include "ports/port_watch.h"
#include "station/append_file.h"
#include "station/exit_codes.h"
#include "station/flash_run.h"
#include "station/image_load.h"
#include "station/json_line.h"
#include "station/port_choice.h"
#include "station/record_target.h"
#include "station/result_text.h"
#include "station/station_snapshot.h"

namespace vobisk::cli {

namespace {

int Interrupted(const FlashOptions& options, OutputSink& output, const Interrupt& interrupt) {
  // A signal number of 0 falls back to 2, SIGINT, so the exit code becomes 128 + 2 = 130.
  return EndEarly(options, output, ExitCodeForSignal(interrupt.Signal() != 0 ? interrupt.Signal() : 2), "interrupted");
}

// A reserved port is described as reserved even if it would open; otherwise the text says whether
// it opens and why not.
std::string EntryState(const PortEntry& entry) {
  if (entry.reserved) return "not used unless named: " + *entry.reserved;
  return entry.opens ? "opens" : "does not open: " + ShownText(entry.problem);
}

int ListPortsCommand(const FlashOptions& options, OutputSink& output, const Interrupt& interrupt) {
  TComPort probe(PortWaits{nullptr, &interrupt});
  const PortUsage usage;
  const PortListing listing = ListPorts(probe, usage);
  if (listing.interrupted) return Interrupted(options, output, interrupt);
  if (options.json) {
    Json ports = Json::array();
    for (const PortEntry& entry : listing.entries) {
      Json port = {{"name", entry.name}, {"device", entry.device}, {"opens", entry.opens}};
      // "problem" is written under the same rule EntryState uses: only for a port that neither
      // opens nor is reserved.
      if (!entry.opens && !entry.reserved) port["problem"] = entry.problem;
      if (entry.reserved) port["reserved"] = *entry.reserved;
      port["usb"] = UsbJson(entry.usb);
      ports.push_back(std::move(port));
    }
    output.Out(JsonLine({{"event", "ports"}, {"ports", ports}}));
    // The JSON listing always ends with exit code 0, even when no port was found.
    output.Out(JsonLine(EndEvent(kUpdated)));
    return kUpdated;
  }
  if (listing.entries.empty()) {
    // In text mode, an empty list is reported on standard error, yet the exit code is still 0.
    output.Err("vobisk-flash: no serial port found\n");
    return kUpdated;
  }
  // Column widths come from the widest shown name and device, so every line's state starts in the
  // same column.
  std::size_t name_width = 0, device_width = 0;
  for (const PortEntry& entry : listing.entries) {
    name_width = std::max(name_width, Columns(ShownName(entry.name)));
    device_width = std::max(device_width, Columns(ShownName(entry.device)));
  }
  std::string text;
  for (const PortEntry& entry : listing.entries) {
    std::string line = Padded(ShownName(entry.name), name_width) + "  " +
                       Padded(ShownName(entry.device), device_width) + "  " + EntryState(entry);
    if (entry.usb)
      line += "  " + entry.usb->vendor_id + ":" + entry.usb->product_id + " " + ShownName(entry.usb->manufacturer) +
              " " + ShownName(entry.usb->product) +
              (entry.usb->serial.empty() ? "" : " serial " + ShownName(entry.usb->serial));
    text += line + "\n";
  }
  output.Out(text);
  return kUpdated;
}

int CheckImageCommand(const FlashOptions& options, OutputSink& output) {
  FirmwareImage image;
  const ImageLoad load = LoadImageFile(options.image, image);
  const int exit_code = load.good ? kUpdated : kImageBad;
  if (options.json) {
    Json result = {{"event", "image"}, {"file", options.image}, {"valid", load.good}};
    if (load.good) {
      result["bytes"] = load.check.bytes;
      result["packets"] = load.check.layout.packets;
      result["largest_packet"] = load.check.layout.largest;
    } else {
      result["problem"] = load.problem;
      // The offset is given only when the image check found where the layout broke.
      if (load.check.layout.broken_at) result["offset"] = *load.check.layout.broken_at;
    }
    output.Out(JsonLine(result));
    output.Out(JsonLine(EndEvent(exit_code)));
  } else if (load.good) {
    output.Out(ShownName(options.image) + ": " + DescribeImage(load.check) + "\n");
  } else {
    output.Err("vobisk-flash: " + ShownName(options.image) + ": " + load.problem + "\n");
  }
  return exit_code;
}

// A run refused before any port was touched.
int Refused(const FlashOptions& options, OutputSink& output, const Refusal& refusal) {
  return EndEarly(options, output, refusal.exit_code, refusal.message);
}

// Before the run: what it should know of its log (a server that is away) is said, and the run goes on.
void LogWarning(const RunBasis& basis, const FlashOptions& options, OutputSink& output) {
  if (basis.log_warning.empty()) return;
  const std::string message = ShownName(WithoutPassword(options.log)) + ": " + basis.log_warning;
  // With --json, the warning is an event on standard output; otherwise it is a line on standard
  // error.
  if (options.json)
    output.Out(JsonLine({{"event", "warning"}, {"message", message}}));
  else
    output.Err("vobisk-flash: warning: " + message + "\n");
}

// After the run: a record that could not be kept is said (the exit code says it too), and so are
// records that still wait for the server.
int Logged(const RunBasis& basis, const FlashOptions& options, OutputSink& output, int exit_code) {
  // Logged never changes the exit code. It only reports a failed record and the records still
  // waiting.
  if (!basis.log) return exit_code;
  const std::string log = ShownName(WithoutPassword(options.log));
  if (basis.log->Failed())
    output.Err("vobisk-flash: " + log + ": a record could not be written: " + ShownText(basis.log->Problem()) + "\n");
  const std::optional<std::size_t> pending = basis.log->Pending();
  // Pending is empty when the log cannot tell. The waiting count is given only in text mode.
  if (pending && *pending > 0 && !options.json)
    output.Err("vobisk-flash: " + log + ": " + std::to_string(*pending) +
               (*pending == 1 ? " record waits" : " records wait") +
               " in the spool for the server; the next run that logs there sends them\n");
  return exit_code;
}

// The reporter a run asks for: JSON, or text in the style the options and the output call for.
template <class Text, class Base>
std::unique_ptr<Base> MakeReporter(const FlashOptions& options, OutputSink& output) {
  if (options.json) return std::make_unique<JsonReporter>(output);
  // --quiet wins over everything. The live style is used only when standard output is a live
  // terminal.
  const TextStyle style = options.quiet            ? TextStyle::kQuiet
                          : IsLiveTerminal(stdout) ? TextStyle::kLive
                                                   : TextStyle::kPlain;
  return std::make_unique<Text>(style, output);
}

// The station's page (--http), when asked for: what it shows (the snapshot, and the run's events as
// --json gives them) hears the run beside the program's own reporter.
class Page {
 public:
  // Serves the page, and says where; a refusal when it cannot be served.
  std::optional<Refusal> Serve(const FlashOptions& options, const RunBasis& basis, OutputSink& output) {
    // Without --http, server_ stays null, so With gives a tee of the program's own reporter alone.
    if (options.http.empty()) return std::nullopt;
    snapshot_ = std::make_unique<StationSnapshot>(RecordedImage{options.image, basis.image.size(), basis.load.sha256},
                                                  StationName(options));
    // The lambda keeps a raw pointer to the log. Callers declare basis before page, so the log
    // outlives the page that asks it.
    if (const FlashLog* log = basis.log.get()) snapshot_->SetPendingSource([log] { return log->Pending(); });
    json_ = std::make_unique<JsonReporter>(events_);
    std::string problem;
    // The server reads snapshot_ and events_, both owned here. A null result is turned into a
    // usage-error refusal.
    server_ = ServeStationPage(options.http, *snapshot_, events_, problem);
    if (!server_) return Refusal{kUsageError, "--http " + ShownName(options.http) + ": " + problem};
    if (options.json)
      output.Out(JsonLine({{"event", "page"}, {"url", server_->Url()}}));
    else if (!options.quiet)
      output.Out("The station's page: " + server_->Url() + "\n");
    return std::nullopt;
  }
  // The reporter for the run: the program's own, and the page's beside it when there is one.
  WatchReporter& With(Reporter& own) {
    std::vector<Reporter*> all = {&own};
    if (server_) {
      all.push_back(snapshot_.get());
      all.push_back(json_.get());
    }
    // Each call builds a new tee. The returned reference stays valid only until the next With or
    // until the page goes.
    tee_ = std::make_unique<TeeReporter>(all);
    return *tee_;
  }

 private:
  // Declared first, so it is destroyed last, after json_, which writes into it.
  EventLog events_;
  std::unique_ptr<StationSnapshot> snapshot_;
  std::unique_ptr<JsonReporter> json_;
  std::unique_ptr<TeeReporter> tee_;
  std::unique_ptr<StationPage> server_;  // stopped first: it reads the others
};

int FlashCommand(const FlashOptions& options, OutputSink& output, const Interrupt& interrupt) {
  RunBasis basis;
  if (const std::optional<Refusal> refusal = PrepareRun(options, interrupt, basis))
    return Refused(options, output, *refusal);
  LogWarning(basis, options, output);
  Page page;
  // The page is served before any port is probed, so a bad --http address refuses the run without
  // touching a port.
  if (const std::optional<Refusal> refusal = page.Serve(options, basis, output))
    return Refused(options, output, *refusal);
  TComPort probe(PortWaits{nullptr, &interrupt});
  const PortUsage usage;
  const PortChoice choice = ChoosePorts(options, probe, usage, &interrupt);
  if (choice.interrupted) return Interrupted(options, output, interrupt);
  // A choice problem ends the run with a usage error. In text mode, the ports that were left out
  // are listed first.
  if (!choice.problem.empty()) {
    // What was left out may be why nothing could be chosen.
    if (!options.json)
      for (const LeftOutPort& left : choice.left_out)
        output.Err("vobisk-flash: " + PortCaption(left.port) + ": left out: " + ShownText(left.why) + "\n");
    return EndEarly(options, output, kUsageError, choice.problem);
  }
  // The reporter is a local that outlives the FlashChosenPorts call; the tee made by page.With
  // only points at it.
  const std::unique_ptr<Reporter> reporter = MakeReporter<TextReporter, Reporter>(options, output);
  return Logged(basis, options, output,
                FlashChosenPorts(options, basis, choice, usage, interrupt, page.With(*reporter)));
}

int WatchCommand(const FlashOptions& options, OutputSink& output, const Interrupt& interrupt) {
  RunBasis basis;
  if (const std::optional<Refusal> refusal = PrepareRun(options, interrupt, basis))
    return Refused(options, output, *refusal);
  LogWarning(basis, options, output);
  Page page;
  if (const std::optional<Refusal> refusal = page.Serve(options, basis, output))
    return Refused(options, output, *refusal);
  const std::unique_ptr<WatchReporter> reporter = MakeReporter<WatchTextReporter, WatchReporter>(options, output);
  // The port watch is given the interrupt, and WatchForBoards runs it with a fresh PortUsage.
  const std::unique_ptr<PortWatch> watch = WatchPorts(interrupt);
  return Logged(basis, options, output,
                WatchForBoards(options, basis, *watch, PortUsage{}, interrupt, page.With(*reporter)));
}

}  // namespace

int RunCommand(const ParsedArguments& parsed, OutputSink& output, const Interrupt& interrupt) {
  // A finished parse needs no command: help or version text exits 0, and anything else is a parse
  // error.
  if (parsed.finished) {
    if (parsed.exit_code == kUpdated) {
      output.Out(parsed.output);
      return kUpdated;
    }
    // With --json, the parse error goes out as an error event and an end event, not as the "see
    // --help" line.
    if (parsed.options.json) return EndEarly(parsed.options, output, parsed.exit_code, parsed.error);
    output.Err("vobisk-flash: " + parsed.error + " (see --help)\n");
    return parsed.exit_code;
  }
  switch (parsed.options.mode) {
    case Mode::kList: return ListPortsCommand(parsed.options, output, interrupt);
    case Mode::kCheck: return CheckImageCommand(parsed.options, output);
    case Mode::kFlash: return FlashCommand(parsed.options, output, interrupt);
    case Mode::kWatch: return WatchCommand(parsed.options, output, interrupt);
    case Mode::kRecords: return RecordsCommand(parsed.options, output, interrupt);
    case Mode::kPortNames: {
      std::string names;
      // Each port name offered goes on its own line.
      for (const std::string& name : PortNamesToOffer(PortUsage{})) names += name + "\n";
      output.Out(names);
      return kUpdated;
    }
  }
  // Reached only for a mode value that no case handles.
  return kUsageError;
}

}  // namespace vobisk::cli
