/*
 * Turns the command line into ParsedArguments. It first scans for --json and for unknown options,
 * then lets CLI11 fill FlashOptions and a few local mode flags, then checks how the options
 * combine and picks a Mode. Help and version end early with their text and exit code 0. Every
 * rejected combination goes through UsageError, which marks the result finished with kUsageError
 * and one line of message. The mode checks run in a fixed order: port names, records, list, check,
 * watch. Whatever passes all of them and sets no mode keeps the default flash mode.
 */
#include "cli/flash_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <regex>
#include <string_view>

#include "serial/port_name.h"
#include "station/exit_codes.h"
#include "station/record_filter.h"
#include "station/record_target.h"
#include "station/result_text.h"
#include "version/project_version.h"

namespace vobisk::cli {

namespace {

constexpr const char* kProgram = "vobisk-flash";

// Given to CLI11 as the application description, so it heads the --help output.
constexpr const char* kDescription =
    "Updates the firmware of devices on serial ports: switches each device into its bootloader\n"
    "(three commands at 19200 baud, then a one-second pause) and uploads the image at 57600 baud.\n"
    "The image is read and checked before anything is sent on any line.";

constexpr const char* kPorts = R"(PORT is what the window's port box takes: COM3 (on Linux /dev/ttyS2, /dev/ttyUSB..,
/dev/ttyACM.., or VOBISK_COM_DIR/COM3 when VOBISK_COM_DIR is set), ttyUSB0, a path such as
/dev/serial/by-id/usb-FTDI_...-port0, or a port on another machine: rfc2217://HOST:PORT
(ser2net's RFC 2217 accepter), socket://HOST:PORT (raw TCP, with -m only). Without -p the one
port that opens is taken; the system console and login lines are never taken unless named.
)";

constexpr const char* kExamples = R"(
Examples:
  vobisk-flash -p ttyUSB0 firmware.fmw       one board
  vobisk-flash --all --expect 8 firmware.fmw every port that opens, at the same time; 8 boards
  vobisk-flash -m -p COM3 firmware.fmw       bootloader already started by hand
  vobisk-flash --check firmware.fmw          check an image, no port
  vobisk-flash --list --json                 the ports, as JSON
  vobisk-flash --watch --log flash.jsonl firmware.fmw
                                             a station: every board plugged in, recorded
  vobisk-flash --records sqlite:records.sqlite --since yesterday --summary
                                             yesterday's boards and yields, per image and station)";

// --help's closing part: the ports, the exit codes from their table, examples.
std::string Footer() {
  std::string footer = std::string(kPorts) + "\nExit codes:\n";
  // One line per row of ExitCodeTable, so the listed codes come from the table itself.
  for (const ExitCodeMeaning& row : ExitCodeTable())
    footer += "  " + Padded(std::string(row.code), 5) + std::string(row.meaning) + "\n";
  footer +=
      "With several ports: 0 only if every one succeeded, otherwise the code of the first failure\n"
      "in port order.\n";
  return footer + kExamples;
}

// Takes the result by value, so what was read before the error survives in the result, above all
// options.json. finished tells the caller to print `error` and stop.
ParsedArguments UsageError(ParsedArguments parsed, const std::string& message) {
  parsed.finished = true;
  parsed.exit_code = kUsageError;
  parsed.error = message;
  return parsed;
}

// An argument that looks like an option but names none, before CLI11 takes it for a FILE or a
// value ("-b 115200" must not end as "115200 is no firmware file").
std::string UnknownOption(const CLI::App& app, int argc, const char* const* argv) {
  // Starts at 1 to pass over the program name, and stops at "--" because everything after it is an
  // operand.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    // A lone "-" and anything not starting with '-' is an operand. "-5" is checked like an option
    // unless it follows an option that takes a value.
    if (arg.size() < 2 || arg[0] != '-') continue;
    std::string name;
    // "--port=COM3" is checked as "--port", and "-pCOM3" as "-p".
    if (arg.substr(0, 2) == "--")
      name = std::string(arg.substr(0, arg.find('=')));
    else
      name = std::string(arg.substr(0, 2));  // -pCOM3, -mq: the first letter decides
    bool known = false;
    // check_name matches any of an option's names, so "-p" and "--port" are both found.
    for (const CLI::Option* option : app.get_options()) known = known || option->check_name(name);
    if (!known) return name;
    // The value of an option that takes one is no option, whatever it looks like.
    for (const CLI::Option* option : app.get_options())
      if (option->check_name(name) && option->get_items_expected_min() > 0 && arg.size() == name.size() &&
          arg.find('=') == std::string_view::npos)
        ++i;
  }
  // Empty: every option-looking argument names an option.
  return {};
}

}  // namespace

ParsedArguments ParseArguments(int argc, const char* const* argv) {
  ParsedArguments parsed;
  // A reference into the result, so every option bound below fills parsed.options directly.
  FlashOptions& options = parsed.options;
  // JSON readers get JSON even when nothing else could be read.
  for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i)
    options.json = options.json || std::string_view(argv[i]) == "--json";

  // These only choose the mode. They stay local and become options.mode after the checks below.
  bool list = false;
  bool check = false;
  bool watch = false;
  bool port_names = false;
  // Kept as text until parsing ends, then split into vendor and product halves.
  std::vector<std::string> matches;
  CLI::App app{kDescription, kProgram};
  app.footer(Footer());
  app.get_formatter()->column_width(30);
  app.add_option("FILE", options.image, "firmware image file (hex text, *.fmw or *.dat)");
  // allow_extra_args(false) lets each -p take exactly one value, so "-p COM3 firmware.fmw" does
  // not take the FILE as a second port. Repeating -p appends.
  app.add_option("-p,--port", options.ports, "a port to update (repeat for several)")
      ->type_name("PORT")
      ->allow_extra_args(false);
  app.add_flag("-a,--all", options.all, "every port that opens, at the same time");
  // The range starts at 1, so 0 can mean "not given"; the checks below test expect > 0.
  app.add_option("--expect", options.expect, "fewer updated devices than N is a failure (exit 4)")
      ->type_name("N")
      ->check(CLI::Range(1, 1000000));
  app.add_flag("-m,--manual-bootloader", options.manual_bootloader,
               "upload at once: the bootloader was started by hand");
  app.add_flag("-w,--watch", watch, "flash every board that appears, until stopped (a station)");
  app.add_option("--match", matches, "with --watch: only USB adapters of this vendor:product (repeat for several)")
      ->type_name("VID:PID")
      ->allow_extra_args(false)
      ->check(CLI::Validator(
          [](std::string& text) {
            // Static, so it is compiled once. regex_match needs the whole text to match: 4 hex
            // digits, a colon, 4 hex digits.
            static const std::regex kIds("[0-9A-Fa-f]{4}:[0-9A-Fa-f]{4}");
            // An empty string accepts the value; any other text is the rejection message.
            return std::regex_match(text, kIds) ? "" : "VID:PID, four hex digits each, such as 0403:6001";
          },
          ""));
  // The pointer is kept because 0 is a valid value: only settle->count() tells whether --settle
  // was given.
  CLI::Option* settle =
      app.add_option("--settle", options.settle_ms,
                     "with --watch: wait MS after the port opens (default " + std::to_string(kDefaultSettleMs) + ")")
          ->type_name("MS")
          ->check(CLI::Range(0, 600000));
  app.add_option("--count", options.count, "with --watch: end after N boards have a result")
      ->type_name("N")
      ->check(CLI::Range(1, 1000000));
  // Like spool, station and http below, the pointer tells "given with an empty value" apart from
  // "not given".
  CLI::Option* log =
      app.add_option("--log", options.log, "append a JSON record per device to FILE (every run)")->type_name("FILE");
  CLI::Option* spool =
      app.add_option("--spool", options.spool, "with --log postgresql://: the local spool (an SQLite file)")
          ->type_name("PATH");
  CLI::Option* station =
      app.add_option("--station", options.station, "the station's name in records (default: the host name)")
          ->type_name("NAME");
  CLI::Option* http =
      app.add_option("--http", options.http, "serve the station's page at [HOST:]PORT (127.0.0.1 unless given)")
          ->type_name("ADDRESS");
  app.add_flag("-l,--list", list, "list the ports, what they are and whether they open");
  RecordsQuery& query = options.records;
  CLI::Option* records =
      app.add_option("--records", query.source, "read records: a file, sqlite:PATH or postgresql://...")
          ->type_name("SOURCE");
  // Adds a string option with its type name and returns the option, so the records filters can be
  // counted later.
  const auto records_option = [&](const char* name, std::string& into, const char* help, const char* type) {
    return app.add_option(name, into, help)->type_name(type);
  };
  CLI::Option* since = records_option("--since", query.since, "with --records: from TIME on", "TIME");
  CLI::Option* until = records_option("--until", query.until, "with --records: before TIME", "TIME");
  CLI::Option* serial = records_option("--serial", query.serial, "with --records: this USB serial", "S");
  CLI::Option* result = records_option("--result", query.result, "with --records: this result (updated, ...)", "R");
  CLI::Option* image =
      records_option("--image", query.image, "with --records: this image (SHA-256, or its start)", "SHA256");
  // Kept so --summary and --csv can be refused outside --records.
  CLI::Option* summary =
      app.add_flag("--summary", query.summary, "with --records: boards and yields per image and per station");
  CLI::Option* csv = app.add_flag("--csv", query.csv, "with --records: CSV with a header");
  app.add_flag("-c,--check", check, "read and check FILE without any port");
  app.add_flag("--json", options.json, "JSON Lines on standard output");
  // An empty group hides the flag from --help.
  app.add_flag("--port-names", port_names, "the port names for shell completion (opens nothing)")->group("");
  app.add_flag("-q,--quiet", options.quiet, "print only failures");
  app.set_version_flag("-V,--version", std::string(kProgram) + " " + kProjectVersion);

  // Checked before CLI11 parses, so the message names the option, instead of CLI11 taking it for
  // FILE or for a value.
  if (const std::string unknown = UnknownOption(app, argc, argv); !unknown.empty())
    return UsageError(parsed, "unknown option " + ShownName(unknown));
  try {
    app.parse(argc, const_cast<char**>(argv));
  } catch (const CLI::CallForHelp&) {
    // Help ends with its text as output and exit code 0.
    parsed.finished = true;
    parsed.output = app.help();
    return parsed;
  } catch (const CLI::CallForVersion& version) {
    parsed.finished = true;
    parsed.output = std::string(version.what()) + "\n";
    return parsed;
  } catch (const CLI::ParseError& error) {
    // Missing values, range or pattern failures and extra operands all become a usage error with
    // CLI11's own message.
    return UsageError(parsed, error.what());
  }

  // Returns before any combination check, so other options given with --port-names are not
  // refused.
  if (port_names) {
    options.mode = Mode::kPortNames;
    return parsed;
  }
  for (std::string& match : matches) {
    // Stored in lower case: "ABCD:12EF" becomes {"abcd", "12ef"}.
    std::transform(match.begin(), match.end(), match.begin(), [](unsigned char c) { return std::tolower(c); });
    // The pattern check guarantees 9 characters with the colon at index 4, so these are the two
    // halves.
    options.matches.push_back({match.substr(0, 4), match.substr(5)});
  }
  // The count, not query.source, so "--records ''" still picks records mode and gets the "wants a
  // SOURCE" message.
  const bool reading = records->count() > 0;
  // The bools add as 0 or 1, so a sum above 1 means two modes were asked for.
  if (list + check + watch + reading > 1)
    return UsageError(parsed, "--list, --check, --watch and --records exclude each other");
  if (reading) {
    if (query.source.empty()) return UsageError(parsed, "--records wants a SOURCE");
    // One -p is allowed here as the port filter for the records; several are refused.
    if (!options.image.empty() || options.all || options.manual_bootloader || options.expect > 0 ||
        !options.log.empty() || !options.http.empty() || spool->count() > 0 || station->count() > 0 ||
        options.ports.size() > 1)
      return UsageError(
          parsed, "--records takes no FILE, --all, -m, --expect, --log, --http, --spool or --station, and one -p");
    if (options.json && query.csv) return UsageError(parsed, "--json and --csv exclude each other");
    if (options.quiet) return UsageError(parsed, "--records takes no --quiet");
    if (!options.matches.empty() || options.count > 0 || settle->count() > 0)
      return UsageError(parsed, "--match, --settle and --count go with --watch");
    // Each filter is paired with its value so a filter given as an empty string, such as --since
    // "", is refused by name.
    const std::vector<std::pair<CLI::Option*, std::string*>> given = {{since, &query.since},
                                                                      {until, &query.until},
                                                                      {serial, &query.serial},
                                                                      {result, &query.result},
                                                                      {image, &query.image}};
    for (const auto& [option, value] : given)
      if (option->count() > 0 && value->empty()) return UsageError(parsed, option->get_name() + " wants a value");
    if (!query.result.empty() && !IsOutcomeName(query.result))
      return UsageError(parsed, "--result is one of " + OutcomeNames());
    if (!query.image.empty()) {
      // Lowered before the prefix check, so an upper-case digest is accepted too.
      std::transform(query.image.begin(), query.image.end(), query.image.begin(),
                     [](unsigned char c) { return std::tolower(c); });
      if (!IsImageDigestPrefix(query.image))
        return UsageError(parsed, "--image is the image's SHA-256, or its first 6 hex digits or more");
    }
    options.mode = Mode::kRecords;
    return parsed;
  }
  // Reached only outside records mode, where every records filter and --summary or --csv is
  // refused.
  for (CLI::Option* option : {since, until, serial, result, image, summary, csv})
    if (option->count() > 0) return UsageError(parsed, option->get_name() + " goes with --records");
  // matches and count are tested by value, but settle only by count(), because --settle 0 is
  // valid.
  const bool watch_only = !options.matches.empty() || options.count > 0 || settle->count() > 0;
  if (watch_only && !watch) return UsageError(parsed, "--match, --settle and --count go with --watch");
  if (options.json && options.quiet) return UsageError(parsed, "--json and --quiet exclude each other");
  if (log->count() > 0 && options.log.empty()) return UsageError(parsed, "--log wants a FILE, not an empty name");
  // The name must be 1 to 255 bytes long.
  if (station->count() > 0 && (options.station.empty() || options.station.size() > 255))
    return UsageError(parsed, "--station wants a NAME of up to 255 bytes");
  // The parse message goes into `ignored`; here only the parsed target's kind matters.
  std::string ignored;
  const std::optional<RecordTarget> log_target = ParseRecordTarget(options.log, ignored);
  // --spool needs a non-empty PATH and a --log that parses as a PostgreSQL target.
  if (spool->count() > 0 && (options.spool.empty() || !log_target || log_target->kind != RecordTarget::Kind::kPostgres))
    return UsageError(parsed, "--spool PATH goes with --log postgresql://...");
  if (http->count() > 0 && options.http.empty()) return UsageError(parsed, "--http wants [HOST:]PORT");
  // True when any option asks for ports to be updated. --list and --check refuse all of these.
  const bool port_choice = !options.ports.empty() || options.all || options.manual_bootloader || options.expect > 0;
  if (list) {
    if (!options.image.empty() || port_choice || !options.log.empty() || !options.http.empty())
      return UsageError(parsed, "--list takes no FILE, port, -m, --expect, --log or --http");
    options.mode = Mode::kList;
    return parsed;
  }
  // Every mode from here on needs FILE; list and records have already returned.
  if (options.image.empty()) return UsageError(parsed, "no firmware FILE given");
  if (check) {
    if (port_choice || !options.log.empty() || !options.http.empty())
      return UsageError(parsed, "--check takes no port, -m, --expect, --log or --http");
    options.mode = Mode::kCheck;
    return parsed;
  }
  // Watch mode does not return here. It falls through to the -p checks below, which it shares with
  // flash mode.
  if (watch) {
    if (options.all || options.expect > 0) return UsageError(parsed, "--watch takes no --all or --expect");
    for (const std::string& port : options.ports)
      if (PortName::Parse(port).remote())
        return UsageError(parsed, ShownName(port) +
                                      ": --watch waits for ports of this machine to appear; a port on "
                                      "another machine never does (flash it with -p, without --watch)");
    options.mode = Mode::kWatch;
  }
  // In watch mode --all was already refused, so this only fires in flash mode.
  if (options.all && !options.ports.empty()) return UsageError(parsed, "-p and --all exclude each other");
  for (const std::string& port : options.ports)
    if (port.empty()) return UsageError(parsed, "an empty PORT");
  // The mode is kWatch if it was set above, otherwise the default flash mode.
  return parsed;
}

}  // namespace vobisk::cli
