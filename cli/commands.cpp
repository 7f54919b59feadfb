#include "cli/commands.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "cli/exit_codes.h"
#include "cli/flash_log.h"
#include "cli/image_load.h"
#include "cli/json_line.h"
#include "cli/json_reporter.h"
#include "cli/port_choice.h"
#include "cli/port_list.h"
#include "cli/port_runner.h"
#include "cli/result_text.h"
#include "cli/terminal.h"
#include "cli/text_reporter.h"
#include "cli/watch_station.h"
#include "cli/watch_text_reporter.h"
#include "serial/network_address.h"

namespace vobisk::cli {

namespace {

// A run that ends before any port is worked on: one line on standard error, or for JSON readers
// an error event and the end.
int Fail(const FlashOptions& options, OutputSink& output, int exit_code, const std::string& message) {
  if (options.json) {
    output.Out(JsonLine(ErrorEvent(message, exit_code)));
    output.Out(JsonLine(EndEvent(exit_code)));
  } else {
    output.Err("vobisk-flash: " + message + "\n");
  }
  return exit_code;
}

int Interrupted(const FlashOptions& options, OutputSink& output, const Interrupt& interrupt) {
  return Fail(options, output, ExitCodeForSignal(interrupt.Signal() != 0 ? interrupt.Signal() : 2), "interrupted");
}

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
      if (!entry.opens && !entry.reserved) port["problem"] = entry.problem;
      if (entry.reserved) port["reserved"] = *entry.reserved;
      port["usb"] = UsbJson(entry.usb);
      ports.push_back(std::move(port));
    }
    output.Out(JsonLine({{"event", "ports"}, {"ports", ports}}));
    output.Out(JsonLine(EndEvent(kUpdated)));
    return kUpdated;
  }
  if (listing.entries.empty()) {
    output.Err("vobisk-flash: no serial port found\n");
    return kUpdated;
  }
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

// A port on another machine that cannot take this run: a malformed address, or a raw TCP port
// (it cannot switch to 19200 baud for the bootloader entry) without -m.
std::string RemotePortProblem(const FlashOptions& options) {
  for (const std::string& port : options.ports) {
    if (!IsNetworkPort(port)) continue;
    std::string problem;
    const auto address = ParseNetworkAddress(port, problem);
    if (!address) return ShownName(port) + ": " + problem;
    if (address->protocol == NetworkAddress::Protocol::kRawTcp && !options.manual_bootloader)
      return ShownName(port) +
             ": a raw TCP port cannot switch to 19200 baud for the bootloader entry; start the bootloader by hand "
             "and use -m, or use rfc2217://";
  }
  return {};
}

// What a run that flashes needs before any port is touched: a remote port it can use, a whole
// image (a damaged or empty one never switches a device into its bootloader) and the log, when
// asked for. Gives the exit code of what is missing, or nothing when all is there.
struct RunBasis {
  FirmwareImage image;
  ImageLoad load;
  std::unique_ptr<FlashLog> log;
};

std::optional<int> PrepareRun(const FlashOptions& options, OutputSink& output, const Interrupt& interrupt,
                              RunBasis& basis) {
  if (const std::string problem = RemotePortProblem(options); !problem.empty())
    return Fail(options, output, kUsageError, problem);
  basis.load = LoadImageFile(options.image, basis.image);
  if (!basis.load.good) return Fail(options, output, kImageBad, ShownName(options.image) + ": " + basis.load.problem);
  if (options.log.empty()) return std::nullopt;
  std::string problem;
  basis.log = FlashLog::Open(options.log, {options.image, basis.image.size(), basis.load.sha256}, interrupt, problem);
  if (!basis.log)
    return Fail(options, output, kUsageError, ShownName(options.log) + ": cannot open the log: " + problem);
  return std::nullopt;
}

// After the run: a record that could not be written is said, and a 0 is no 0 any more.
int Logged(const FlashLog* log, const FlashOptions& options, OutputSink& output, int exit_code) {
  if (!log || !log->Failed()) return exit_code;
  output.Err("vobisk-flash: " + ShownName(options.log) + ": a record could not be written: " + log->Problem() + "\n");
  return exit_code == kUpdated ? kOutputFailed : exit_code;
}

// The reporter a run asks for: JSON, or text in the style the options and the output call for.
template <class Text, class Base>
std::unique_ptr<Base> MakeReporter(const FlashOptions& options, OutputSink& output) {
  if (options.json) return std::make_unique<JsonReporter>(output);
  const TextStyle style = options.quiet            ? TextStyle::kQuiet
                          : IsLiveTerminal(stdout) ? TextStyle::kLive
                                                   : TextStyle::kPlain;
  return std::make_unique<Text>(style, output);
}

int FlashCommand(const FlashOptions& options, OutputSink& output, const Interrupt& interrupt) {
  RunBasis basis;
  if (const std::optional<int> failed = PrepareRun(options, output, interrupt, basis)) return *failed;
  const FirmwareImage& image = basis.image;
  FlashLog* const log = basis.log.get();

  TComPort probe(PortWaits{nullptr, &interrupt});
  const PortUsage usage;
  const PortChoice choice = ChoosePorts(options, probe, usage, &interrupt);
  if (choice.interrupted) return Interrupted(options, output, interrupt);
  const std::unique_ptr<Reporter> reporter = MakeReporter<TextReporter, Reporter>(options, output);
  if (!choice.problem.empty()) {
    // What was left out may be why nothing could be chosen.
    if (!options.json)
      for (const LeftOutPort& left : choice.left_out)
        output.Err("vobisk-flash: " + PortCaption(left.port) + ": left out: " + ShownText(left.why) + "\n");
    return Fail(options, output, kUsageError, choice.problem);
  }

  reporter->Begin({choice.ports, choice.left_out, image.size(), basis.load.check.layout.packets});
  RunEnd end;
  end.reports = FlashPorts(choice.ports, image, options.manual_bootloader, interrupt, usage, log, *reporter);
  end.signal = interrupt.Signal();
  RunEnding ending{{}, end.signal, options.expect};
  for (const PortReport& report : end.reports) {
    ending.outcomes.push_back(report.result.outcome);
    end.updated += report.result.outcome == UploadOutcome::kSuccess;
  }
  end.results = end.reports.size();
  end.exit_code = Logged(log, options, output, CombinedExitCode(ending));
  reporter->Finish(end);
  return end.exit_code;
}

int WatchCommand(const FlashOptions& options, OutputSink& output, const Interrupt& interrupt) {
  RunBasis basis;
  if (const std::optional<int> failed = PrepareRun(options, output, interrupt, basis)) return *failed;
  const FirmwareImage& image = basis.image;
  FlashLog* const log = basis.log.get();

  const std::unique_ptr<WatchReporter> reporter = MakeReporter<WatchTextReporter, WatchReporter>(options, output);
  reporter->Begin({{}, {}, image.size(), basis.load.check.layout.packets});
  const std::unique_ptr<PortWatch> watch = WatchPorts(interrupt);
  const int exit_code = RunStation(options, image, *watch, PortUsage{}, interrupt, log, *reporter);
  return Logged(log, options, output, exit_code);
}

}  // namespace

int RunCommand(const ParsedArguments& parsed, OutputSink& output, const Interrupt& interrupt) {
  if (parsed.finished) {
    if (parsed.exit_code == kUpdated) {
      output.Out(parsed.output);
      return kUpdated;
    }
    if (parsed.options.json) return Fail(parsed.options, output, parsed.exit_code, parsed.error);
    output.Err("vobisk-flash: " + parsed.error + " (see --help)\n");
    return parsed.exit_code;
  }
  switch (parsed.options.mode) {
    case Mode::kList: return ListPortsCommand(parsed.options, output, interrupt);
    case Mode::kCheck: return CheckImageCommand(parsed.options, output);
    case Mode::kFlash: return FlashCommand(parsed.options, output, interrupt);
    case Mode::kWatch: return WatchCommand(parsed.options, output, interrupt);
    case Mode::kPortNames: {
      std::string names;
      for (const std::string& name : PortNamesToOffer(PortUsage{})) names += name + "\n";
      output.Out(names);
      return kUpdated;
    }
  }
  return kUsageError;
}

}  // namespace vobisk::cli
