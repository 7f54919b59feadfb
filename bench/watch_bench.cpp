// watch_bench: a station (vobisk-flash --watch -m --settle 0 --count N) while N simulated devices,
// throttled to 57600 baud, are plugged into its COM folder at the same moment. The wall time from
// the plugging to the last result, against N = 1, and the time from a device's link appearing
// (its node openable) to the first byte on its line. Usage: watch_bench PATH-TO-vobisk-flash
// [ROUNDS] (default 3).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_devices.h"
#include "mkimage/mkimage.h"
#include "serial/device_path.h"
#include "sim/device.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::size_t kImageBytes = 16384;
constexpr std::size_t kPayloadBytes = 1024;

struct Round {
  double wall_seconds = 0;
  std::vector<double> first_byte_ms;  // per device
  int intact = 0;
  int exit_code = -1;
};

std::string Contents(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), {}};
}

Round Plug(const std::string& program, const fs::path& dir, int devices, const std::vector<std::uint8_t>& image) {
  const fs::path com_dir = dir / ("station-" + std::to_string(devices));
  fs::remove_all(com_dir);
  fs::create_directories(com_dir);
  ::setenv(vobisk::kComDirVariable, com_dir.c_str(), 1);
  const fs::path events = dir / "events.jsonl";
  std::vector<std::string> args = {program,
                                   "--watch",
                                   "-m",
                                   "--settle",
                                   "0",
                                   "--json",
                                   "--count",
                                   std::to_string(devices),
                                   (dir / "image.fmw").string()};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, events.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::exit(1);
  posix_spawn_file_actions_destroy(&actions);
  while (Contents(events).find("\"watching\"") == std::string::npos) std::this_thread::sleep_for(5ms);

  std::vector<std::unique_ptr<vobisk::sim::SimDevice>> sims;
  std::vector<Clock::time_point> plugged;
  const Clock::time_point start = Clock::now();
  for (int k = 1; k <= devices; ++k) {
    sims.push_back(vobisk::bench::ThrottledDevice("watch_bench", (com_dir / ("COM" + std::to_string(k))).string()));
    plugged.push_back(Clock::now());  // the link is made last: from now on the node opens
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Round round;
  round.wall_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  round.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  for (std::size_t i = 0; i < sims.size(); ++i) {
    const auto chunks = sims[i]->Chunks();
    if (!chunks.empty())
      round.first_byte_ms.push_back(std::chrono::duration<double, std::milli>(chunks.front().at - plugged[i]).count());
    round.intact += sims[i]->AcceptedImage() == image;
  }
  return round;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: watch_bench PATH-TO-vobisk-flash [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  char name[] = "/tmp/vobisk-watch-bench-XXXXXX";
  if (!::mkdtemp(name)) return 1;
  const fs::path dir = name;
  const std::vector<std::uint8_t> image = vobisk::mkimage::MakeImageUpTo(kPayloadBytes, kImageBytes, 2026);
  std::ofstream(dir / "image.fmw") << vobisk::mkimage::ToHexText(image);

  std::printf(
      "vobisk-flash --watch -m --settle 0: a %zu-byte image to N simulated devices at 57600 baud,\n"
      "plugged into its COM folder at the same moment; %d rounds, medians (worst of the first byte).\n\n",
      image.size(), rounds);
  std::printf("| N | images intact | wall s | wall / wall(N=1) | link to first byte ms, median | worst |\n");
  std::printf("|--:|--:|--:|--:|--:|--:|\n");
  double single = 0;
  for (const int devices : {1, 16}) {
    std::vector<double> walls, firsts;
    int intact = 0;
    for (int r = 0; r < rounds; ++r) {
      const Round round = Plug(argv[1], dir, devices, image);
      walls.push_back(round.wall_seconds);
      firsts.insert(firsts.end(), round.first_byte_ms.begin(), round.first_byte_ms.end());
      intact = std::min(r == 0 ? devices : intact, round.intact);
    }
    const double wall = vobisk::bench::Median(walls);
    if (single == 0) single = wall;
    std::printf("| %d | %d | %.3f | %.3f | %.1f | %.1f |\n", devices, intact, wall, wall / single,
                vobisk::bench::Median(firsts), *std::max_element(firsts.begin(), firsts.end()));
    std::fflush(stdout);
  }
  fs::remove_all(dir);
  return 0;
}
