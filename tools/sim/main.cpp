// vobisk-sim: the simulated device as a program, for the demo, the packaged tool and the
// benchmarks. One device, or a rack of them linked as COM1..COMN into a folder.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

#include "serial/standard_descriptors.h"
#include "sim/device.h"
#include "sim/options.h"
#include "version/project_version.h"

namespace {

constexpr timespec kHangUpCheck{0, 20'000'000};

// The options of each device of the rack.
std::vector<vobisk::sim::SimOptions> DeviceOptions(const vobisk::sim::SimOptions& options) {
  if (options.com_dir.empty()) return {options};
  std::vector<vobisk::sim::SimOptions> devices;
  for (int k = 1; k <= options.count; ++k) {
    vobisk::sim::SimOptions device = options;
    const std::string name = "COM" + std::to_string(k);
    device.link_path = options.com_dir + "/" + name;
    if (!options.out_dir.empty()) device.out_path = options.out_dir + "/" + name + ".bin";
    devices.push_back(std::move(device));
  }
  return devices;
}

// Writes the terminals' paths to `path` whole, then renames it into place: whoever waits for the
// file finds every device ready.
bool WriteReadyFile(const std::string& path, const std::string& contents) {
  const std::string partial = path + ".partial";
  {
    std::ofstream file(partial, std::ios::trunc);
    file << contents;
    if (!file.flush()) return false;
  }
  return std::rename(partial.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  vobisk::EnsureStandardDescriptors();
  using vobisk::sim::SimDevice;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      std::cout << vobisk::sim::UsageText();
      return 0;
    }
    if (arg == "--version") {
      std::cout << "vobisk-sim " << vobisk::kProjectVersion << "\n";
      return 0;
    }
  }
  vobisk::sim::SimOptions options;
  std::string error;
  if (!vobisk::sim::ParseOptions(argc, argv, options, error)) {
    std::cerr << "vobisk-sim: " << error << " (see --help)\n";
    return 2;
  }

  // Blocked before the devices' threads exist, so that only sigtimedwait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  if (!options.com_dir.empty()) {
    std::error_code made;
    std::filesystem::create_directories(options.com_dir, made);
    if (made) {
      std::cerr << "vobisk-sim: cannot make " << options.com_dir << ": " << made.message() << "\n";
      return 1;
    }
  }
  std::vector<std::unique_ptr<SimDevice>> devices;
  for (vobisk::sim::SimOptions& device_options : DeviceOptions(options)) {
    devices.push_back(std::make_unique<SimDevice>(std::move(device_options)));
    if (!devices.back()->Start()) {
      std::cerr << "vobisk-sim: " << devices.back()->Error() << "\n";
      return 1;
    }
  }
  std::string paths;
  for (const auto& device : devices) paths += device->SlavePath() + "\n";
  std::cout << paths << std::flush;
  if (!options.ready_file.empty() && !WriteReadyFile(options.ready_file, paths)) {
    std::cerr << "vobisk-sim: cannot write " << options.ready_file << "\n";
    for (const auto& device : devices) device->Stop();
    return 1;
  }
  const auto any_hung_up = [&] {
    return std::any_of(devices.begin(), devices.end(), [](const auto& device) { return device->HungUp(); });
  };
  while (!any_hung_up() && sigtimedwait(&stop_signals, nullptr, &kHangUpCheck) < 0) {
  }
  for (const auto& device : devices) device->Stop();
  if (!options.ready_file.empty()) std::remove(options.ready_file.c_str());
  return 0;
}
