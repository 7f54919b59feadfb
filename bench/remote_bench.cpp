// remote_bench: what a port on another machine costs. The same image to the same throttled
// simulated device (57600 baud), once on its own terminal and once through ser2net (RFC 2217) on
// the loopback, alternating, for 1024- and 64-byte payloads; then vobisk-flash on 16 such remote
// ports at once against one. Usage: remote_bench PATH-TO-vobisk-flash [ROUNDS] (default 3).
#include <spawn.h>
#include <sys/wait.h>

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
#include "protocol/device_protocol.h"
#include "serial/com_port.h"
#include "serial/device_path.h"
#include "sim/device.h"
#include "tests/support/ser2net_server.h"
#include "transfer/packet_upload.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// The image size and seed from which both payload sizes' images are built.
constexpr std::size_t kImageBytes = 32768;
constexpr std::uint32_t kSeed = 2026;

// One upload of the (checked) image to the port, in seconds; exits when it fails.
double Upload(const vobisk::FirmwareImage& image, const std::string& port_text) {
  // A TraceSink with no members of its own, handed to UploadImage in place of a trace display.
  struct Quiet final : vobisk::TraceSink {
  } quiet;
  // Each upload opens a fresh port, so no state carries from one round to the next.
  vobisk::TComPort port;
  // The timing covers parsing the port name and opening the port, as well as the transfer itself.
  const Clock::time_point start = Clock::now();
  const vobisk::UploadResult result =
      vobisk::UploadImage({quiet, port}, image, vobisk::PortName::Parse(port_text), vobisk::protocol::kUploadBaud);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Any outcome other than success ends the bench with that outcome's name.
  if (result.outcome != vobisk::UploadOutcome::kSuccess) {
    std::fprintf(stderr, "remote_bench: the upload to %s failed: %s\n", port_text.c_str(),
                 std::string(vobisk::OutcomeName(result.outcome)).c_str());
    std::exit(1);
  }
  return seconds;
}

// The image into a checked FirmwareImage, as vobisk-flash has it before the first port.
vobisk::FirmwareImage Loaded(const Bytes& bytes, const std::filesystem::path& file) {
  // The image is written as hex text and read back through LoadAndCheck, so the uploads get an
  // image checked the same way vobisk-flash checks its own. A failed check exits with status 1 and
  // no message.
  std::ofstream(file, std::ios::binary) << vobisk::mkimage::ToHexText(bytes);
  vobisk::FirmwareImage image;
  std::FILE* in = std::fopen(file.c_str(), "rb");
  const vobisk::ImageCheck check = vobisk::LoadAndCheck(in, image);
  std::fclose(in);
  if (!check.Good()) std::exit(1);
  return image;
}

// Runs the program with one -p per port and returns its wall time, start-up included. A failed
// spawn, a signal or a non-zero exit ends the bench.
double RunFlash(const std::string& program, const std::vector<std::string>& ports, const std::string& image_path) {
  std::vector<std::string> args = {program, "-q", "-m"};
  for (const std::string& port : ports) {
    args.push_back("-p");
    args.push_back(port);
  }
  args.push_back(image_path);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) std::exit(1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "remote_bench: vobisk-flash failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: remote_bench PATH-TO-vobisk-flash [ROUNDS]\n");
    return 2;
  }
  // Values below 1, and text atoi reads as 0, become 1 round. For example, "0" gives 1.
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  char name[] = "/tmp/vobisk-remote-bench-XXXXXX";
  if (!::mkdtemp(name)) return 1;
  const std::filesystem::path dir = name;

  std::printf(
      "A %zu-byte image to a simulated device throttled to 57600 baud: on its own terminal (local) and\n"
      "through ser2net with RFC 2217 on the loopback (remote), alternating, %d rounds each; medians.\n\n",
      kImageBytes, rounds);
  std::printf("| payload | local s | remote s | remote / local |\n|--:|--:|--:|--:|\n");
  // Each payload size gets its own image file, device and ser2net, built fresh inside the loop.
  for (const std::size_t payload : {1024u, 64u}) {
    // The 1024-byte pass writes image-1024.fmw, which the second table reuses.
    const vobisk::FirmwareImage image = Loaded(vobisk::mkimage::MakeImageUpTo(payload, kImageBytes, kSeed),
                                               dir / ("image-" + std::to_string(payload) + ".fmw"));
    const auto device = vobisk::bench::ThrottledDevice("remote_bench");
    // ser2net serves the same device's slave, so local and remote uploads hit one device and
    // differ only in the path to it.
    const vobisk::test::Ser2net server(device->SlavePath());
    if (!server.listening()) {
      std::fprintf(stderr, "remote_bench: ser2net did not start: %s\n", server.Log().c_str());
      return 1;
    }
    std::vector<double> local, remote;
    // Local and remote alternate within each round, so a change in the machine's load during the
    // run falls on both columns.
    for (int round = 0; round < rounds; ++round) {
      local.push_back(Upload(image, device->SlavePath()));
      remote.push_back(Upload(image, server.port_text()));
    }
    // The ratio is of the two medians, not a median of per-round ratios.
    std::printf("| %zu B | %.3f | %.3f | %.3f |\n", payload, vobisk::bench::Median(local),
                vobisk::bench::Median(remote), vobisk::bench::Median(remote) / vobisk::bench::Median(local));
    std::fflush(stdout);
  }

  std::printf(
      "\nvobisk-flash -m with the same image (1024-byte payloads) to N remote ports at once, one ser2net\n"
      "for each:\n\n| N | wall s | wall / wall(N=1) |\n|--:|--:|--:|\n");
  // This file was written during the 1024-byte pass above.
  const std::string image_path = (dir / "image-1024.fmw").string();
  double single = 0;
  // N = 1 runs first, so its median wall time becomes the divisor for the 16-port row.
  for (const int count : {1, 16}) {
    std::vector<std::unique_ptr<vobisk::sim::SimDevice>> devices;
    std::vector<std::unique_ptr<vobisk::test::Ser2net>> servers;
    std::vector<std::string> ports;
    // Every port gets its own device and its own ser2net, as the printed heading says.
    for (int i = 0; i < count; ++i) {
      devices.push_back(vobisk::bench::ThrottledDevice("remote_bench"));
      servers.push_back(std::make_unique<vobisk::test::Ser2net>(devices.back()->SlavePath()));
      ports.push_back(servers.back()->port_text());
    }
    std::vector<double> walls;
    // Each count is flashed rounds times, and its median is the value printed.
    for (int round = 0; round < rounds; ++round) walls.push_back(RunFlash(argv[1], ports, image_path));
    const double wall = vobisk::bench::Median(walls);
    if (single == 0) single = wall;
    std::printf("| %d | %.3f | %.3f |\n", count, wall, wall / single);
    std::fflush(stdout);
  }
  // Only the temporary folder is removed here. The devices and ser2net servers are released as
  // their owners go out of scope.
  std::filesystem::remove_all(dir);
  return 0;
}
