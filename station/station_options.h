#pragma once

#include <string>
#include <vector>

namespace vobisk {

// A USB adapter's vendor and product, as --match gives them ("0403:6001"), lower case.
struct UsbMatch {
  std::string vendor_id;
  std::string product_id;
  bool operator==(const UsbMatch&) const = default;
};

// How long a board settles after its port opens, unless a station is told otherwise.
inline constexpr int kDefaultSettleMs = 500;

// What a flashing run is asked for, whoever asks: the command line, a service, a page.
struct StationOptions {
  std::string image;               // the firmware file
  std::vector<std::string> ports;  // the ports named, in this order; none: an automatic choice
  bool all = false;                // the automatic choice takes every port that opens, not the one
  bool manual_bootloader = false;  // the bootloader was started by hand: upload at once
  int expect = 0;                  // fewer updated devices is a failure; 0 for none
  std::string log;                 // where a record per device goes (see RecordTarget); empty for none
  std::string spool;               // for a server: the spool's path; empty for the default
  std::string station;             // the name records give the station; empty for the host name
  // A station (a watch): which boards it takes, how long they settle, how many it flashes.
  std::vector<UsbMatch> matches;
  int settle_ms = kDefaultSettleMs;
  int count = 0;  // 0 for no end
};

}  // namespace vobisk
