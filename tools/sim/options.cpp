#include "sim/options.h"

#include <charconv>
#include <climits>
#include <string_view>

#include "common/hex_bytes.h"

namespace vobisk::sim {

namespace {

constexpr int kMaxDelayMs = 600'000;
constexpr int kMaxDevices = 98;

bool ParseInt(std::string_view text, int min, int max, int& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty() && value >= min && value <= max;
}

bool ParseReject(std::string_view text, std::map<int, int>& rejects) {
  const std::size_t colon = text.find(':');
  int packet = 0;
  int times = 0;
  if (colon == std::string_view::npos || !ParseInt(text.substr(0, colon), 1, INT_MAX, packet) ||
      !ParseInt(text.substr(colon + 1), 1, INT_MAX, times))
    return false;
  rejects[packet] = times;
  return true;
}

}  // namespace

bool ParseOptions(int argc, char** argv, SimOptions& options, std::string& error) {
  options = SimOptions{};
  for (int i = 1; i < argc; ++i) {
    std::string_view name = argv[i];
    std::string_view value;
    bool has_value = false;
    // Both "--name VALUE" and "--name=VALUE".
    if (const std::size_t eq = name.find('='); name.starts_with("--") && eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    const auto take_value = [&]() {
      if (has_value) return true;
      if (i + 1 >= argc) return false;
      value = argv[++i];
      return true;
    };
    const auto flag = [&](bool& target) {
      if (has_value) return false;
      target = true;
      return true;
    };

    bool ok = false;
    if (name == "--bootloader") {
      ok = flag(options.start_in_bootloader);
    } else if (name == "--reject-all") {
      ok = flag(options.reject_all);
    } else if (name == "--chatter") {
      ok = flag(options.chatter);
    } else if (name == "--throttle") {
      ok = flag(options.throttle);
    } else if (name == "--link") {
      ok = take_value() && !value.empty();
      if (ok) options.link_path = value;
    } else if (name == "--count") {
      ok = take_value() && ParseInt(value, 1, kMaxDevices, options.count);
    } else if (name == "--com-dir") {
      ok = take_value() && !value.empty();
      if (ok) options.com_dir = value;
    } else if (name == "--out-dir") {
      ok = take_value() && !value.empty();
      if (ok) options.out_dir = value;
    } else if (name == "--out") {
      ok = take_value() && !value.empty();
      if (ok) options.out_path = value;
    } else if (name == "--reject") {
      ok = take_value() && ParseReject(value, options.reject_times);
    } else if (name == "--silent-after") {
      ok = take_value() && ParseInt(value, 0, INT_MAX, options.silent_after);
    } else if (name == "--hangup-after") {
      ok = take_value() && ParseInt(value, 1, INT_MAX, options.hangup_after);
    } else if (name == "--hangup-inside") {
      ok = take_value() && ParseInt(value, 1, INT_MAX, options.hangup_inside);
    } else if (name == "--reply-delay") {
      ok = take_value() && ParseInt(value, 0, kMaxDelayMs, options.reply_delay_ms);
    } else if (name == "--stray") {
      if (take_value()) {
        const auto bytes = tools::ParseHexBytes(value);
        if (bytes) options.stray = *bytes;
        ok = bytes.has_value();
      }
    } else {
      error = "unknown argument: " + std::string(argv[i]);
      return false;
    }
    if (!ok) {
      error = "bad or missing value for " + std::string(name);
      return false;
    }
  }
  if (!options.com_dir.empty() && !options.link_path.empty()) {
    error = "--link and --com-dir exclude each other";
    return false;
  }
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

std::string UsageText() {
  return "usage: vobisk-sim [options]\n"
         "A simulated device on a pseudo-terminal. Prints the terminal's path as its first line\n"
         "(one line per device), then runs until interrupted or until a device hangs up.\n"
         "\n"
         "  --bootloader        start in the bootloader (default: the running firmware, which\n"
         "                      waits for the three entry commands at 19200 baud)\n"
         "  --link PATH         make PATH a symbolic link to the terminal (removed at exit)\n"
         "  --out FILE          write the accepted image to FILE, packet by packet\n"
         "  --com-dir DIR       link the terminal as DIR/COM1 (for VOBISK_COM_DIR)\n"
         "  --count N           N devices at once, linked as DIR/COM1 to DIR/COMN (with --com-dir)\n"
         "  --out-dir DIR       each device writes its accepted image to DIR/COMk.bin\n"
         "  --reject N:K        reject packet N (1-based) K times, then accept it (repeatable);\n"
         "                      the reject answer is 0x13, the accept answer 0x11\n"
         "  --reject-all        reject every packet\n"
         "  --silent-after K    answer packets 1..K, then never answer again\n"
         "  --hangup-after K    hang up right after answering packet K (once the host has read it)\n"
         "  --hangup-inside K   hang up once half of packet K has arrived\n"
         "  --reply-delay MS    wait MS milliseconds before each answer\n"
         "  --stray HEXBYTES    send these bytes (e.g. 11 or 1100) right after each answer\n"
         "  --chatter           in the bootloader, send 0x55 at least every 0.5 ms, answer nothing\n"
         "  --throttle          take and send bytes no faster than the line's baud allows\n"
         "  --help              this text\n";
}

}  // namespace vobisk::sim
