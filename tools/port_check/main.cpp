// vobisk-port-check PORT [BAUD [TIMEOUT_MS [SEND_HEX [READ_COUNT]]]]
// Opens a port the way the update tool does, sends the given bytes, reads up to READ_COUNT
// bytes, and tells what happened. For trying a port by hand, on Linux and on Windows.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "common/hex_bytes.h"
#include "protocol/device_protocol.h"
#include "serial/com_port.h"
#include "serial/device_path.h"
#include "serial/standard_descriptors.h"
#include "version/project_version.h"

namespace {

void Report(const char* what) {
  const std::string words = vobisk::Describe(vobisk::TComPort::LastFailure());
  std::printf("%s: %s (code %d)\n", what, words.c_str(), vobisk::TComPort::LastFailure().code);
}

}  // namespace

int main(int argc, char** argv) {
  vobisk::EnsureStandardDescriptors();
  std::string port_text, send_hex;
  std::uint32_t baud = vobisk::protocol::kUploadBaud;
  std::uint32_t timeout = vobisk::protocol::kOpenTimeoutMs;
  std::uint32_t read_count = 0;
  CLI::App app{
      "Opens a port the way the update tool does, sends the given bytes, reads up to READ_COUNT bytes and\n"
      "tells what happened.",
      "vobisk-port-check"};
  app.add_option("PORT", port_text, "the port, as the window's port box takes it")->required();
  app.add_option("BAUD", baud, "line speed")->check(CLI::Range(1u, 4000000u));
  app.add_option("TIMEOUT_MS", timeout, "the read time-out T");
  app.add_option("SEND_HEX", send_hex, "bytes to send, as pairs of hex digits (empty: none)")
      ->check(CLI::Validator(
          [](std::string& text) {
            return text.empty() || vobisk::tools::ParseHexBytes(text) ? "" : "pairs of hex digits, such as 0D0A";
          },
          ""));
  app.add_option("READ_COUNT", read_count, "bytes to read");
  app.set_version_flag("--version", std::string("vobisk-port-check ") + vobisk::kProjectVersion);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help and version end with 0, every usage error with 2, as the other programs do.
    return app.exit(error) == 0 ? 0 : 2;
  }

  const std::string path = vobisk::DevicePathFor(port_text);
  std::vector<std::uint8_t> send;
  if (!send_hex.empty()) send = *vobisk::tools::ParseHexBytes(send_hex);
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
    if (!port.Read(received.data(), read_count)) {
      Report("read");
    } else {
      std::printf("received:");
      for (const std::uint8_t b : received) std::printf(" %02X", b);
      std::printf("\n");
    }
  }
  port.Close();
  return 0;
}
