#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sim/device.h"

namespace vobisk::bench {

// A simulated device in its bootloader that takes and sends bytes no faster than 57600 baud
// allows, its terminal linked at `link` (none when empty). A device that cannot start ends the
// benchmark, named by `bench`.
inline std::unique_ptr<sim::SimDevice> ThrottledDevice(const char* bench, const std::string& link = {}) {
  sim::SimOptions options;
  options.start_in_bootloader = true;
  options.throttle = true;
  options.link_path = link;
  auto device = std::make_unique<sim::SimDevice>(options);
  if (!device->Start()) {
    std::fprintf(stderr, "%s: simulated device: %s\n", bench, device->Error().c_str());
    std::exit(1);
  }
  return device;
}

// The middle value (0 for none).
inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace vobisk::bench
