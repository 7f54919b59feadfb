#include "cli/flash_options.h"

#include <CLI/CLI.hpp>

#include "cli/exit_codes.h"
#include "version/project_version.h"

namespace vobisk::cli {

namespace {

constexpr const char* kProgram = "vobisk-flash";

constexpr const char* kDescription =
    "Updates the firmware of devices on serial ports: switches each device into its bootloader\n"
    "(three commands at 19200 baud, then a one-second pause) and uploads the image at 57600 baud.\n"
    "The image is read and checked before anything is sent on any line.";

constexpr const char* kFooter = R"(PORT is what the window's port box takes: COM3 (on Linux /dev/ttyS2, /dev/ttyUSB..,
/dev/ttyACM.., or VOBISK_COM_DIR/COM3 when VOBISK_COM_DIR is set), ttyUSB0, or a path such
as /dev/serial/by-id/usb-FTDI_...-port0. Without -p the one port that opens is taken.

Exit codes:
  0    every device updated
  1    a device did not answer, went away, or rejected the image
  2    usage error, or no port / several ports to choose from
  3    image not found or invalid (nothing was sent)
  4    a port did not open
  130  interrupted (SIGINT; 143 for SIGTERM, 129 for SIGHUP)
With several ports: 0 only if every one succeeded, otherwise the code of the first failure
in port order.

Examples:
  vobisk-flash -p ttyUSB0 firmware.fmw       one board
  vobisk-flash --all firmware.fmw            every port that opens, at the same time
  vobisk-flash -m -p COM3 firmware.fmw       bootloader already started by hand
  vobisk-flash --check firmware.fmw          check an image, no port
  vobisk-flash --list --json                 the ports, as JSON)";

ParsedArguments UsageError(const std::string& message) {
  ParsedArguments parsed;
  parsed.finished = true;
  parsed.exit_code = kUsageError;
  parsed.error = std::string(kProgram) + ": " + message + " (see --help)\n";
  return parsed;
}

}  // namespace

ParsedArguments ParseArguments(int argc, const char* const* argv) {
  ParsedArguments parsed;
  FlashOptions& options = parsed.options;
  bool list = false;
  bool check = false;

  CLI::App app{kDescription, kProgram};
  app.footer(kFooter);
  app.get_formatter()->column_width(30);
  app.add_option("FILE", options.image, "firmware image file (hex text, *.fmw or *.dat)");
  app.add_option("-p,--port", options.ports, "a port to update (repeat for several)")
      ->type_name("PORT")
      ->allow_extra_args(false);
  app.add_flag("-a,--all", options.all, "every port that opens, at the same time");
  app.add_flag("-m,--manual-bootloader", options.manual_bootloader,
               "upload at once: the bootloader was started by hand");
  app.add_flag("-l,--list", list, "list the ports, what they are and whether they open");
  app.add_flag("-c,--check", check, "read and check FILE without any port");
  app.add_flag("--json", options.json, "JSON on standard output (JSON Lines while flashing)");
  app.add_flag("-q,--quiet", options.quiet, "print only failures");
  app.set_version_flag("-V,--version", std::string(kProgram) + " " + kProjectVersion);

  try {
    app.parse(argc, const_cast<char**>(argv));
  } catch (const CLI::CallForHelp&) {
    parsed.finished = true;
    parsed.output = app.help();
    return parsed;
  } catch (const CLI::CallForVersion& version) {
    parsed.finished = true;
    parsed.output = std::string(version.what()) + "\n";
    return parsed;
  } catch (const CLI::ParseError& error) {
    return UsageError(error.what());
  }

  if (list && check) return UsageError("--list and --check exclude each other");
  if (options.json && options.quiet) return UsageError("--json and --quiet exclude each other");
  const bool port_choice = !options.ports.empty() || options.all || options.manual_bootloader;
  if (list) {
    if (!options.image.empty() || port_choice) return UsageError("--list takes no FILE, port or -m");
    options.mode = Mode::kList;
    return parsed;
  }
  if (options.image.empty()) return UsageError("no firmware FILE given");
  if (check) {
    if (port_choice) return UsageError("--check takes no port or -m");
    options.mode = Mode::kCheck;
    return parsed;
  }
  if (options.all && !options.ports.empty()) return UsageError("-p and --all exclude each other");
  for (const std::string& port : options.ports)
    if (port.empty()) return UsageError("an empty PORT");
  return parsed;
}

}  // namespace vobisk::cli
