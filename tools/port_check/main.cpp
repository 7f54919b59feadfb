// vobisk-port-check PORT [BAUD [TIMEOUT_MS [SEND_HEX [READ_COUNT]]]]
// Opens a port the way the update tool does, sends the given bytes, reads up to READ_COUNT
// bytes, and tells what happened. For trying a port by hand, on Linux and on Windows.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/hex_bytes.h"
#include "serial/com_port.h"
#include "serial/device_path.h"
#include "version/project_version.h"

namespace {

void Report(const char* what) {
  const vobisk::PortFailure failure = vobisk::TComPort::LastFailure();
  const std::string_view words = vobisk::Describe(failure.kind);
  std::printf("%s: %.*s (code %d)\n", what, static_cast<int>(words.size()), words.data(), failure.code);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("vobisk-port-check %s\n", vobisk::kProjectVersion);
    return 0;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PORT [BAUD [TIMEOUT_MS [SEND_HEX [READ_COUNT]]]]\n", argv[0]);
    return 2;
  }
  const std::string path = vobisk::DevicePathFor(argv[1]);
  const auto baud = static_cast<std::uint32_t>(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 57600);
  const auto timeout = static_cast<std::uint32_t>(argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 2000);
  std::vector<std::uint8_t> send;
  if (argc > 4 && argv[4][0] != '\0') {  // an empty SEND_HEX sends nothing
    const auto bytes = vobisk::tools::ParseHexBytes(argv[4]);
    if (!bytes) {
      std::fprintf(stderr, "%s: SEND_HEX must be pairs of hex digits: %s\n", argv[0], argv[4]);
      return 2;
    }
    send = *bytes;
  }
  const auto read_count = static_cast<std::uint32_t>(argc > 5 ? std::strtoul(argv[5], nullptr, 10) : 0);

  vobisk::TComPort port;
  if (!port.Open(path.c_str(), baud, timeout)) {
    Report(path.c_str());
    return 1;
  }
  std::printf("%s opened at %u baud\n", path.c_str(), static_cast<unsigned>(baud));
  std::fflush(stdout);  // whoever watches the output learns at once that the port is held
  if (!send.empty() && !port.Write(send.data(), static_cast<std::uint32_t>(send.size()))) Report("write");
  std::vector<std::uint8_t> received(read_count);
  if (read_count > 0) {
    const bool complete = port.Read(received.data(), read_count);
    if (!complete)
      Report("read");
    else {
      std::printf("received:");
      for (std::uint8_t b : received) std::printf(" %02X", b);
      std::printf("\n");
    }
  }
  port.Close();
  return 0;
}
