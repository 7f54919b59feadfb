/*
 * Parses the simulator's command line into SimOptions with CLI11. Describe binds every option to
 * its field, so parsing and the help text come from one definition. The reject and stray values
 * are taken as strings, checked by validators and converted only after a successful parse.
 * Combinations that exclude each other are checked last.
 */
#include "sim/options.h"

#include <CLI/CLI.hpp>
#include <climits>
#include <string_view>

#include "common/hex_bytes.h"

namespace vobisk::sim {

namespace {

// 600000 ms caps --reply-delay at ten minutes.
constexpr int kMaxDelayMs = 600'000;
constexpr int kMaxDevices = 98;

constexpr const char* kDescription =
    "A simulated device on a pseudo-terminal. Prints the terminal's path as its first line (one\n"
    "line per device), then runs until interrupted or until a device hangs up.";

// "N:K" with N and K from 1 up.
std::string RejectCheck(const std::string& text) {
  const std::size_t colon = text.find(':');
  // Each side must be 1 to 9 decimal digits, so std::stoi cannot overflow, and the value must be
  // at least 1: "3:2" passes, while "0:2", "3:" and "3" fail.
  const auto number = [](std::string_view digits) {
    return !digits.empty() && digits.size() < 10 && digits.find_first_not_of("0123456789") == std::string_view::npos &&
           std::stoi(std::string(digits)) >= 1;
  };
  if (colon == std::string::npos || !number(std::string_view(text).substr(0, colon)) ||
      !number(std::string_view(text).substr(colon + 1)))
    return "N:K, both from 1 up";
  return {};
}

std::string HexCheck(const std::string& text) {
  // A validator's empty string means the value is valid; any other text becomes CLI11's error
  // message.
  return tools::ParseHexBytes(text) ? std::string() : "pairs of hex digits, e.g. 11 or 1100";
}

// The options, bound to their places in `options`; `rejects` and `stray` are turned into
// their values after the parse.
void Describe(CLI::App& app, SimOptions& options, std::vector<std::string>& rejects, std::string& stray) {
  app.add_flag("--bootloader", options.start_in_bootloader,
               "start in the bootloader (default: the running firmware, which waits for the three entry commands "
               "at 19200 baud)");
  app.add_option("--link", options.link_path, "make PATH a symbolic link to the terminal (removed at exit)")
      ->type_name("PATH")
      ->check(CLI::Validator([](std::string& v) { return v.empty() ? "an empty PATH" : ""; }, ""));
  app.add_option("--out", options.out_path, "write the accepted image to FILE, packet by packet")->type_name("FILE");
  app.add_option("--com-dir", options.com_dir,
                 "link the terminals as DIR/COM1 ... (for VOBISK_COM_DIR); the folder is made if need be")
      ->type_name("DIR");
  app.add_option("--count", options.count, "N devices at once, linked as DIR/COM1 to DIR/COMN (with --com-dir)")
      ->type_name("N")
      ->check(CLI::Range(1, kMaxDevices));
  app.add_option("--out-dir", options.out_dir, "each device writes its accepted image to DIR/COMk.bin")
      ->type_name("DIR");
  app.add_option("--ready-file", options.ready_file,
                 "write the terminals' paths to FILE once every device is ready (made whole, then renamed into "
                 "place)")
      ->type_name("FILE");
  app.add_option("--reject", rejects,
                 "reject packet N (1-based) K times, then accept it (repeatable); the reject answer is 0x13, the "
                 "accept answer 0x11")
      ->type_name("N:K")
      ->check(CLI::Validator(RejectCheck, ""));
  app.add_flag("--reject-all", options.reject_all, "reject every packet");
  app.add_option("--silent-after", options.silent_after, "answer packets 1..K, then never answer again")
      ->type_name("K")
      ->check(CLI::Range(0, INT_MAX));
  app.add_option("--hangup-after", options.hangup_after,
                 "hang up right after answering packet K (once the host has read it)")
      ->type_name("K")
      ->check(CLI::Range(1, INT_MAX));
  // HearPackets measures half as twice the bytes read so far reaching the packet's expected size,
  // for example 50 of 100 bytes.
  app.add_option("--hangup-inside", options.hangup_inside, "hang up once half of packet K has arrived")
      ->type_name("K")
      ->check(CLI::Range(1, INT_MAX));
  app.add_option("--reply-delay", options.reply_delay_ms, "wait MS milliseconds before each answer")
      ->type_name("MS")
      ->check(CLI::Range(0, kMaxDelayMs));
  app.add_option("--stray", stray, "send these bytes (e.g. 11 or 1100) right after each answer")
      ->type_name("HEXBYTES")
      ->check(CLI::Validator(HexCheck, ""));
  app.add_flag("--chatter", options.chatter, "in the bootloader, send 0x55 at least every 0.5 ms, answer nothing");
  app.add_flag("--throttle", options.throttle, "take and send bytes no faster than the line's baud allows");
  app.set_version_flag("--version", "");  // answered by the program before parsing
}

}  // namespace

bool ParseOptions(int argc, char** argv, SimOptions& options, std::string& error) {
  // Resetting first makes every option not given take its default.
  options = SimOptions{};
  std::vector<std::string> rejects;
  std::string stray;
  CLI::App app{kDescription, "vobisk-sim"};
  Describe(app, options, rejects, stray);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11's message, such as an unknown option or a failed validator, is passed to the caller,
    // which prints it.
    error = e.what();
    return false;
  }
  // RejectCheck has already passed each string, so stoi cannot throw here; a repeated N
  // overwrites, so "2:1" then "2:3" rejects packet 2 three times.
  for (const std::string& reject : rejects) {
    const std::size_t colon = reject.find(':');
    options.reject_times[std::stoi(reject.substr(0, colon))] = std::stoi(reject.substr(colon + 1));
  }
  // HexCheck already accepted this text, so the optional holds a value.
  if (!stray.empty()) options.stray = *tools::ParseHexBytes(stray);
  // Each of these options is valid alone, so their conflicts can only be checked after the parse.
  if (!options.com_dir.empty() && !options.link_path.empty()) {
    error = "--link and --com-dir exclude each other";
    return false;
  }
  // A --count of 1 is accepted alone, since a single device is what runs without --com-dir.
  if (options.count > 1 && options.com_dir.empty()) {
    error = "--count needs --com-dir";
    return false;
  }
  if (!options.out_dir.empty() && !options.out_path.empty()) {
    error = "--out and --out-dir exclude each other";
    return false;
  }
  return true;
}

// Builds a separate App with the same Describe, so the help lists exactly what ParseOptions
// accepts.
std::string UsageText() {
  SimOptions options;
  std::vector<std::string> rejects;
  std::string stray;
  CLI::App app{kDescription, "vobisk-sim"};
  Describe(app, options, rejects, stray);
  return app.help();
}

}  // namespace vobisk::sim
