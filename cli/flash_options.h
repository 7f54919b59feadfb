#pragma once

#include <string>
#include <vector>

namespace vobisk::cli {

// kPortNames: the names shell completion offers for -p, found without opening any port.
enum class Mode { kFlash, kList, kCheck, kWatch, kPortNames };

// A USB adapter's vendor and product, as --match gives them ("0403:6001"), lower case.
struct UsbMatch {
  std::string vendor_id;
  std::string product_id;
  bool operator==(const UsbMatch&) const = default;
};

// What one invocation of vobisk-flash asks for.
struct FlashOptions {
  Mode mode = Mode::kFlash;
  std::vector<std::string> ports;  // -p, in the order given
  bool all = false;                // --all
  bool manual_bootloader = false;  // -m: the bootloader was started by hand, upload at once
  bool json = false;               // JSON Lines on standard output
  bool quiet = false;              // only failures
  int expect = 0;                  // --expect N: fewer updated devices is a failure; 0 for none
  std::string log;                 // --log FILE: a record per device, appended
  // --watch: flash every board that appears, until a stop signal or --count results.
  std::vector<UsbMatch> matches;  // --match VID:PID
  int settle_ms = 500;            // --settle MS, after the port opens
  int count = 0;                  // --count N; 0 for none
  std::string image;              // FILE
};

// The command line read, or what to print and which exit code to end with instead: help and
// version go to standard output with 0, a usage error (`error`, one line's words) with 2.
// options.json tells whether JSON was asked for, also when the rest could not be read.
struct ParsedArguments {
  FlashOptions options;
  bool finished = false;
  int exit_code = 0;
  std::string output;
  std::string error;
};

ParsedArguments ParseArguments(int argc, const char* const* argv);

}  // namespace vobisk::cli
