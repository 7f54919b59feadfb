// watch_bench: a station (vobisk-flash --watch -m --settle 0 --count N) while N simulated devices,
// throttled to 57600 baud, are plugged into its COM folder at the same moment. The wall time from
// the plugging to the last result, against N = 1, and the time from a device's link appearing
// (its node openable) to the first byte on its line. Then 16 devices with the station's page
// served (--http), rounds with 50 viewers on its event stream and rounds without, alternating; and
// 16 devices with their records kept in SQLite, against none.
// Usage: watch_bench PATH-TO-vobisk-flash [ROUNDS] (default 3).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

// Both sizes are passed to MakeImageUpTo in main. The tables print the size of the image it
// returns.
constexpr std::size_t kImageBytes = 16384;
constexpr std::size_t kPayloadBytes = 1024;

// One station run. intact counts the devices whose accepted image equals the one written.
// exit_code stays -1 unless the station exited normally.
struct Round {
  double wall_seconds = 0;
  double boards_seconds = 0;          // from the plugging to the last byte any board took
  // Only devices that received at least one chunk add an entry, so this can be shorter than the
  // device count.
  std::vector<double> first_byte_ms;  // per device
  int intact = 0;
  int exit_code = -1;
};

// The whole file as a string, empty when it cannot be opened. The station may still be writing, so
// the last line can be partial.
std::string Contents(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A viewer of the page: an event stream read as it comes, until the round is over.
void View(int port, const std::atomic<bool>& over) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // The reply is never parsed, only drained, so the server keeps sending to this viewer.
    const std::string request = "GET /events HTTP/1.1\r\nHost: station\r\nAccept: text/event-stream\r\n\r\n";
    (void)!::write(fd, request.data(), request.size());
    char buffer[65536];
    // Polling for 50 ms at a time means `over` is checked at least that often. A read of 0 or
    // less, when the server closes or fails, ends the viewer early.
    while (!over) {
      pollfd wait{fd, POLLIN, 0};
      if (::poll(&wait, 1, 50) > 0 && ::read(fd, buffer, sizeof buffer) <= 0) break;
    }
  }
  ::close(fd);
}

// The page's TCP port, from the "page" event.
int PagePort(const std::string& events) {
  const std::size_t at = events.find("http://127.0.0.1:");
  return at == std::string::npos ? 0 : std::atoi(events.c_str() + at + 17);
}

// One round: a fresh COM folder, the station started with its stdout in events.jsonl, and a wait
// until it reports watching. Then the viewers and the simulated devices are plugged, the station's
// exit is awaited, and each device's chunk times and accepted image are read.
Round Plug(const std::string& program, const fs::path& dir, int devices, const std::vector<std::uint8_t>& image,
           bool page = false, int viewers = 0, const std::string& log = "") {
  const fs::path com_dir = dir / ("station-" + std::to_string(devices));
  // The folder is named by device count and emptied, so no link from an earlier round is there
  // when the station starts.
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
  if (page) args.insert(args.end() - 1, {"--http", "127.0.0.1:0"});
  if (!log.empty()) args.insert(args.end() - 1, {"--log", log});
  std::vector<char*> argv;
  // argv points into the strings in args, so args must stay unchanged until the spawn.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // O_TRUNC empties the events file each round, so an earlier round's "watching" cannot end the
  // wait below.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, events.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  // posix_spawn takes argv[0] as the program's path without searching PATH.
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::exit(1);
  posix_spawn_file_actions_destroy(&actions);
  while (Contents(events).find("\"watching\"") == std::string::npos) std::this_thread::sleep_for(5ms);
  std::atomic<bool> over{false};
  std::vector<std::thread> viewing;
  // Every viewer gets the port read from the events written by the time "watching" appeared.
  for (int v = 0; v < viewers; ++v) viewing.emplace_back(View, PagePort(Contents(events)), std::cref(over));
  if (viewers > 0) std::this_thread::sleep_for(300ms);  // every viewer has its snapshot

  std::vector<std::unique_ptr<vobisk::sim::SimDevice>> sims;
  std::vector<Clock::time_point> plugged;
  // The clock starts after the viewers' pause, so that pause is not in any measured time.
  const Clock::time_point start = Clock::now();
  for (int k = 1; k <= devices; ++k) {
    sims.push_back(vobisk::bench::ThrottledDevice("watch_bench", (com_dir / ("COM" + std::to_string(k))).string()));
    plugged.push_back(Clock::now());  // the link is made last: from now on the node opens
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Round round;
  round.wall_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Set only after the station exits, so the viewers stay on the stream for the whole run.
  over = true;
  for (std::thread& viewer : viewing) viewer.join();
  round.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  for (std::size_t i = 0; i < sims.size(); ++i) {
    // The first chunk gives the link-to-first-byte time. The last chunk, measured from start,
    // feeds the maximum over devices: the boards' time.
    const auto chunks = sims[i]->Chunks();
    if (!chunks.empty()) {
      round.first_byte_ms.push_back(std::chrono::duration<double, std::milli>(chunks.front().at - plugged[i]).count());
      round.boards_seconds =
          std::max(round.boards_seconds, std::chrono::duration<double>(chunks.back().at - start).count());
    }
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
  // The default is 3. A value that is not a number, or is below 1, becomes 1.
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  // mkdtemp replaces the XXXXXX in place, so the name must be a writable array.
  char name[] = "/tmp/vobisk-watch-bench-XXXXXX";
  if (!::mkdtemp(name)) return 1;
  const fs::path dir = name;
  const std::vector<std::uint8_t> image = vobisk::mkimage::MakeImageUpTo(kPayloadBytes, kImageBytes, 2026);
  // The image goes to disk as hex text, at the path Plug passes to the station.
  std::ofstream(dir / "image.fmw") << vobisk::mkimage::ToHexText(image);

  std::printf(
      "vobisk-flash --watch -m --settle 0: a %zu-byte image to N simulated devices at 57600 baud,\n"
      "plugged into its COM folder at the same moment; %d rounds, medians (worst of the first byte).\n\n",
      image.size(), rounds);
  std::printf("| N | images intact | wall s | wall / wall(N=1) | link to first byte ms, median | worst |\n");
  std::printf("|--:|--:|--:|--:|--:|--:|\n");
  double single = 0;
  // N = 1 runs first, so `single` is set from its median. The N = 1 row's ratio is then 1.000, and
  // the 16-device wall is divided by it.
  for (const int devices : {1, 16}) {
    std::vector<double> walls, firsts;
    int intact = 0;
    for (int r = 0; r < rounds; ++r) {
      const Round round = Plug(argv[1], dir, devices, image);
      walls.push_back(round.wall_seconds);
      // First-byte times are pooled over all devices and all rounds before the median and the
      // worst are taken.
      firsts.insert(firsts.end(), round.first_byte_ms.begin(), round.first_byte_ms.end());
      // The lowest count over the rounds. Round 0 seeds the minimum with the device count, so
      // rounds of 16, 15 and 16 give 15.
      intact = std::min(r == 0 ? devices : intact, round.intact);
    }
    const double wall = vobisk::bench::Median(walls);
    if (single == 0) single = wall;
    std::printf("| %d | %d | %.3f | %.3f | %.1f | %.1f |\n", devices, intact, wall, wall / single,
                vobisk::bench::Median(firsts), *std::max_element(firsts.begin(), firsts.end()));
    std::fflush(stdout);
  }

  std::printf(
      "\n16 devices, the station's page served (--http); rounds with 50 viewers on its event stream and\n"
      "without, alternating, %d each; medians. The boards' time: from the plugging to the last byte a\n"
      "board took; the wall: to the program's exit.\n\n"
      "| viewers | images intact | boards' time s | against none | wall s |\n|--:|--:|--:|--:|--:|\n",
      rounds * 2);
  std::vector<double> with, without, wall_with, wall_without;
  int intact_with = 16, intact_without = 16;
  // Each pass runs both setups in turn, so both get rounds * 2 runs and any drift over time
  // reaches both alike.
  for (int r = 0; r < rounds * 2; ++r) {
    // The page is served here too, so the only difference between the pair is the 50 viewers.
    const Round none = Plug(argv[1], dir, 16, image, true, 0);
    const Round fifty = Plug(argv[1], dir, 16, image, true, 50);
    without.push_back(none.boards_seconds);
    with.push_back(fifty.boards_seconds);
    wall_without.push_back(none.wall_seconds);
    wall_with.push_back(fifty.wall_seconds);
    intact_without = std::min(intact_without, none.intact);
    intact_with = std::min(intact_with, fifty.intact);
  }
  const double none = vobisk::bench::Median(without), fifty = vobisk::bench::Median(with);
  std::printf("| 0 | %d | %.3f | 1.000 | %.3f |\n| 50 | %d | %.3f | %.3f | %.3f |\n", intact_without, none,
              vobisk::bench::Median(wall_without), intact_with, fifty, fifty / none, vobisk::bench::Median(wall_with));

  std::printf(
      "\n16 devices, each board's record kept in SQLite (--log sqlite:PATH, WAL, synchronous=FULL, a fresh\n"
      "database each round, on the bench's disk) and without a log, alternating, %d each; medians.\n\n"
      "| log | images intact | wall s | against none |\n|---|--:|--:|--:|\n",
      rounds * 2);
  std::vector<double> logged, unlogged;
  int intact_logged = 16, intact_unlogged = 16;
  // Before each pair, the database and its WAL and shared-memory files are removed, so the logged
  // run starts from an empty database.
  for (int r = 0; r < rounds * 2; ++r) {
    fs::remove(dir / "records.sqlite");
    fs::remove(dir / "records.sqlite-wal");
    fs::remove(dir / "records.sqlite-shm");
    const Round none = Plug(argv[1], dir, 16, image);
    // The log is given as "sqlite:" followed by the database path in the bench's temporary folder.
    const Round sqlite = Plug(argv[1], dir, 16, image, false, 0, "sqlite:" + (dir / "records.sqlite").string());
    unlogged.push_back(none.wall_seconds);
    logged.push_back(sqlite.wall_seconds);
    intact_unlogged = std::min(intact_unlogged, none.intact);
    intact_logged = std::min(intact_logged, sqlite.intact);
  }
  const double plain = vobisk::bench::Median(unlogged), kept = vobisk::bench::Median(logged);
  std::printf("| none | %d | %.3f | 1.000 |\n| SQLite | %d | %.3f | %.3f |\n", intact_unlogged, plain, intact_logged,
              kept, kept / plain);
  // The temporary folder, with the image, events and database, is removed at the end.
  fs::remove_all(dir);
  return 0;
}
