#pragma once

#include <string>
#include <vector>

#include "station/station_options.h"

namespace vobisk::cli {

// kPortNames: the names shell completion offers for -p, found without opening any port.
enum class Mode { kFlash, kList, kCheck, kWatch, kPortNames, kRecords };

// --records SOURCE: which records, and how to answer.
struct RecordsQuery {
  std::string source;                               // a JSON Lines file, sqlite:PATH or postgresql://...
  std::string since, until, serial, result, image;  // the filters as given; empty for none
  bool summary = false;                             // per image and per station, not a record a line
  bool csv = false;                                 // CSV with a header
};

// What one invocation of vobisk-flash asks for: the run (FILE, -p, --all, -m, --expect, --log,
// --match, --settle, --count), what to do with it, and how to tell it.
struct FlashOptions : StationOptions {
  Mode mode = Mode::kFlash;
  bool json = false;     // JSON Lines on standard output
  bool quiet = false;    // only failures
  std::string http;      // --http [HOST:]PORT: the station's page; empty for none
  RecordsQuery records;  // kRecords (-p, when given, is its port filter)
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
