// gang_bench: vobisk-flash updating N simulated devices at once, each throttled to 57600 baud, in
// one run per N. Wall time against N = 1 (the line rate should be the only limit), the
// program's CPU time per device, its peak memory, and the time from its start to the first byte
// on a line. Usage: gang_bench PATH-TO-vobisk-flash [N ...] (default 1 8 32).
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_devices.h"
#include "mkimage/mkimage.h"
#include "serial/device_path.h"
#include "sim/device.h"

namespace {

using Clock = std::chrono::steady_clock;

// The image is built once in main from these three: payloads of kPayloadBytes, at most kImageBytes
// in all, from the fixed seed kImageSeed.
constexpr std::size_t kImageBytes = 65536;
constexpr std::size_t kPayloadBytes = 1024;
constexpr std::uint32_t kImageSeed = 2026;
// The N values used when none are given. main divides every wall time by the first run's, so the
// ratio column means "against N = 1" only while 1 comes first in the list.
constexpr int kDefaultGangs[] = {1, 8, 32};

// One row of the table. exit_code stays -1 when the child did not exit normally, and intact counts
// the devices whose accepted image equals the one written.
struct Measurement {
  int devices = 0;
  int exit_code = -1;
  int intact = 0;
  double wall_seconds = 0;
  double cpu_seconds = 0;
  long peak_kib = 0;
  double first_byte_ms = 0;
};

// Seconds and microseconds as one number, e.g. {2, 500000} gives 2.5.
double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

// Starts N throttled devices, points the COM folder variable at their links, runs the program once
// with --all, and measures that one child process. The devices live in sims until the function
// returns.
Measurement FlashGang(const std::string& program, const std::filesystem::path& dir, int devices,
                      const std::vector<std::uint8_t>& image) {
  // Each N gets a folder of its own, so --all meets only the links made for this gang.
  const std::filesystem::path com_dir = dir / ("ports-" + std::to_string(devices));
  std::filesystem::create_directories(com_dir);
  std::vector<std::unique_ptr<vobisk::sim::SimDevice>> sims;
  // Links are numbered from 1, so N = 8 gives COM1 to COM8.
  for (int k = 1; k <= devices; ++k)
    sims.push_back(vobisk::bench::ThrottledDevice("gang_bench", (com_dir / ("COM" + std::to_string(k))).string()));
  ::setenv(vobisk::kComDirVariable, com_dir.c_str(), 1);

  // main writes image.fmw before the first gang, and every gang reuses it.
  const std::string image_path = (dir / "image.fmw").string();
  std::vector<std::string> args = {program, "-q", "-m", "--all", image_path};
  std::vector<char*> argv;
  // The pointers point into args' strings, so args must outlive the spawn. posix_spawn needs the
  // null pointer that ends the list.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  Measurement m;
  m.devices = devices;
  // The clock starts before the spawn, so the wall time and the first-byte time include the
  // program's own start-up.
  const Clock::time_point start = Clock::now();
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] must be a path. environ carries the COM folder
  // variable set above into the child.
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    std::perror("gang_bench: posix_spawn");
    std::exit(1);
  }
  int status = 0;
  // wait4 fills usage with the child's own resources, so the CPU time and peak memory are the
  // program's and not this bench's.
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const Clock::time_point end = Clock::now();
  // A child killed by a signal is reported as -1.
  m.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  m.wall_seconds = std::chrono::duration<double>(end - start).count();
  m.cpu_seconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  // On Linux ru_maxrss is in KiB, and main divides it by 1024 to print MiB.
  m.peak_kib = usage.ru_maxrss;

  // Starting from end means that a gang where no device received a byte reports the whole run as
  // its first-byte time.
  Clock::time_point first = end;
  for (const auto& sim : sims) {
    const auto chunks = sim->Chunks();
    // Each device's first chunk is its earliest, and the minimum over all devices is the first
    // byte on any line.
    if (!chunks.empty()) first = std::min(first, chunks.front().at);
    // The comparison adds 1 for each device that ended with exactly the written image.
    m.intact += sim->AcceptedImage() == image;
  }
  m.first_byte_ms = std::chrono::duration<double, std::milli>(first - start).count();
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gang_bench PATH-TO-vobisk-flash [N ...]\n");
    return 2;
  }
  // Any N given on the command line replaces the defaults entirely.
  std::vector<int> gangs(std::begin(kDefaultGangs), std::end(kDefaultGangs));
  if (argc > 2) {
    gangs.clear();
    for (int i = 2; i < argc; ++i) gangs.push_back(std::atoi(argv[i]));
  }
  // mkdtemp rewrites the X's in place, so the name has to be a writable array.
  char name[] = "/tmp/vobisk-gang-bench-XXXXXX";
  if (!::mkdtemp(name)) return 1;
  const std::filesystem::path dir = name;
  const std::vector<std::uint8_t> image = vobisk::mkimage::MakeImageUpTo(kPayloadBytes, kImageBytes, kImageSeed);
  std::ofstream(dir / "image.fmw", std::ios::binary) << vobisk::mkimage::ToHexText(image);

  std::printf("vobisk-flash -m --all: a %zu-byte image (%zu-byte payloads) to N simulated devices at 57600 baud.\n\n",
              image.size(), kPayloadBytes);
  std::printf(
      "| N | images intact | exit | wall s | wall / wall(N=1) | CPU ms per device | peak memory MiB | "
      "start to first byte ms |\n");
  std::printf("|--:|--:|--:|--:|--:|--:|--:|--:|\n");
  double single = 0;
  for (const int devices : gangs) {
    const Measurement m = FlashGang(argv[1], dir, devices, image);
    // The first row's wall time is the divisor for every row, the first one included, which prints
    // 1.000.
    if (single == 0) single = m.wall_seconds;
    // CPU per device is the child's user plus system time spread over N. For example, 0.4 s for 8
    // devices prints 50.0 ms.
    std::printf("| %d | %d | %d | %.2f | %.3f | %.1f | %.1f | %.1f |\n", m.devices, m.intact, m.exit_code,
                m.wall_seconds, m.wall_seconds / single, m.cpu_seconds * 1000 / devices, m.peak_kib / 1024.0,
                m.first_byte_ms);
    std::fflush(stdout);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
