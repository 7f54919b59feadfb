#include "cli/commands.h"

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/exit_codes.h"
#include "cli/image_load.h"
#include "cli/json_reporter.h"
#include "cli/port_choice.h"
#include "cli/port_list.h"
#include "cli/port_runner.h"
#include "cli/result_text.h"
#include "cli/terminal.h"
#include "cli/text_reporter.h"
#include "serial/device_path.h"
#include "serial/stop_signals.h"

namespace vobisk::cli {

namespace {

using Json = nlohmann::ordered_json;

void Print(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

void PrintJson(const Json& value) { Print(stdout, value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"); }

// A failure before any port was worked on: one line on standard error (and an event for JSON
// readers), and its exit code.
int Fail(const FlashOptions& options, int exit_code, const std::string& message) {
  Print(stderr, "vobisk-flash: " + message + "\n");
  if (options.json) PrintJson({{"event", "error"}, {"message", message}, {"exit_code", exit_code}});
  return exit_code;
}

}  // namespace

int ListPortsCommand(const FlashOptions& options, const Interrupt& interrupt) {
  TComPort probe(PortWaits{nullptr, &interrupt});
  const std::vector<PortEntry> entries = ListPorts(probe);
  if (options.json) {
    Json ports = Json::array();
    for (const PortEntry& entry : entries) {
      Json port = {{"name", entry.name}, {"device", entry.device}, {"opens", entry.opens}};
      if (!entry.opens) port["problem"] = std::string(Describe(entry.why));
      if (entry.usb)
        port["usb"] = {{"vendor_id", entry.usb->vendor_id},
                       {"product_id", entry.usb->product_id},
                       {"manufacturer", entry.usb->manufacturer},
                       {"product", entry.usb->product},
                       {"serial", entry.usb->serial}};
      ports.push_back(std::move(port));
    }
    PrintJson({{"ports", ports}});
    return kUpdated;
  }
  if (entries.empty()) {
    Print(stdout, "No serial port found.\n");
    return kUpdated;
  }
  std::size_t name_width = 0, device_width = 0;
  for (const PortEntry& entry : entries) {
    name_width = std::max(name_width, ShownName(entry.name).size());
    device_width = std::max(device_width, ShownName(entry.device).size());
  }
  std::string text;
  for (const PortEntry& entry : entries) {
    std::string line = Padded(ShownName(entry.name), name_width) + "  " +
                       Padded(ShownName(entry.device), device_width) + "  " +
                       (entry.opens ? "opens" : "does not open: " + std::string(Describe(entry.why)));
    if (entry.usb)
      line += "  " + entry.usb->vendor_id + ":" + entry.usb->product_id + " " + entry.usb->manufacturer + " " +
              entry.usb->product + (entry.usb->serial.empty() ? "" : " serial " + entry.usb->serial);
    text += line + "\n";
  }
  Print(stdout, text);
  return kUpdated;
}

int CheckImageCommand(const FlashOptions& options) {
  FirmwareImage image;
  const ImageLoad load = LoadImageFile(options.image, image);
  if (options.json) {
    Json result = {{"file", options.image}, {"valid", load.good}};
    if (load.good) {
      result["bytes"] = load.check.bytes;
      result["packets"] = load.check.layout.packets;
      result["largest_packet"] = load.check.layout.largest;
    } else {
      result["problem"] = load.problem;
      if (load.check.layout.broken_at) result["offset"] = *load.check.layout.broken_at;
    }
    PrintJson(result);
  } else if (load.good) {
    Print(stdout, ShownName(options.image) + ": " + DescribeImage(load.check) + "\n");
  } else {
    Print(stderr, "vobisk-flash: " + ShownName(options.image) + ": " + load.problem + "\n");
  }
  return load.good ? kUpdated : kImageBad;
}

int FlashCommand(const FlashOptions& options, const Interrupt& interrupt) {
  // The image first: a damaged or empty one never switches a device into its bootloader.
  FirmwareImage image;
  const ImageLoad load = LoadImageFile(options.image, image);
  if (!load.good) return Fail(options, kImageBad, ShownName(options.image) + ": " + load.problem);

  TComPort probe(PortWaits{nullptr, &interrupt});
  const PortChoice choice = ChoosePorts(options, probe);
  if (!choice.problem.empty()) return Fail(options, kUsageError, choice.problem);

  std::unique_ptr<Reporter> reporter;
  if (options.json) {
    std::vector<std::string> devices;
    for (const std::string& port : choice.ports) devices.push_back(DevicePathFor(port));
    reporter = std::make_unique<JsonReporter>(choice.ports, devices, image.size(), load.check.layout.packets);
  } else {
    const auto style = options.quiet            ? TextReporter::Style::kQuiet
                       : IsLiveTerminal(stdout) ? TextReporter::Style::kLive
                                                : TextReporter::Style::kPlain;
    reporter = std::make_unique<TextReporter>(style, choice.ports);
  }

  const std::vector<PortReport> reports =
      FlashPorts(choice.ports, image, options.manual_bootloader, interrupt, *reporter);
  int exit_code = kUpdated;
  for (const PortReport& report : reports) {
    if (report.result.outcome == UploadOutcome::kSuccess) continue;
    exit_code = ExitCodeFor(report.result.outcome);
    break;
  }
  if (interrupt.Signal() != 0) exit_code = ExitCodeForSignal(interrupt.Signal());
  reporter->Finish(reports, exit_code);
  return exit_code;
}

}  // namespace vobisk::cli
