// vobisk-mkimage: writes a firmware image for the demo, the tests and the benchmark.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>

#include "mkimage/mkimage.h"
#include "serial/standard_descriptors.h"
#include "version/project_version.h"

namespace {

// Opens in binary mode so the CRLF line ends of the hex text are written unchanged. The stream
// state checked after close catches failures to open, write and flush, and the message is printed
// here so the caller only returns 1.
bool WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << contents;
  file.close();
  if (!file) std::cerr << "vobisk-mkimage: cannot write " << path << "\n";
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  vobisk::EnsureStandardDescriptors();
  // Caps packets, limit and seed at the 32-bit range, so the later cast of the seed to uint32_t
  // loses nothing.
  constexpr std::uint64_t kMaxSize = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t payload = 0, packets = 0, limit = 0, seed = 1;
  std::string hex_path, bin_path;

  CLI::App app{"Writes a firmware image: packets of a 2-byte big-endian length and a payload of bytes from a seed.",
               "vobisk-mkimage"};
  app.add_option("--payload", payload, "payload bytes of each packet")
      ->type_name("N")
      ->required()
      ->check(CLI::Range(std::uint64_t{0}, std::uint64_t{vobisk::mkimage::kMaxPayloadBytes}));
  auto* by_count = app.add_option("--packets", packets, "exactly K packets")
                       ->type_name("K")
                       ->check(CLI::Range(std::uint64_t{0}, kMaxSize));
  auto* by_limit = app.add_option("--limit", limit, "as many packets as fit in BYTES (the last one cut short)")
                       ->type_name("BYTES")
                       ->check(CLI::Range(std::uint64_t{0}, kMaxSize));
  // At most one of --packets and --limit may be given; the check that at least one was given comes
  // after the parse.
  by_count->excludes(by_limit);
  app.add_option("--seed", seed, "seed of the payload bytes")
      ->type_name("S")
      ->check(CLI::Range(std::uint64_t{0}, kMaxSize));
  app.add_option("--hex", hex_path, "the image as hex text")->type_name("FILE")->required();
  app.add_option("--bin", bin_path, "the image's raw bytes as well")->type_name("FILE");
  app.set_version_flag("--version", std::string("vobisk-mkimage ") + vobisk::kProjectVersion);
  try {
    app.parse(argc, argv);
    // Throwing RequiredError sends a missing choice through the same exit path as other usage
    // errors, so it also ends with 2.
    if (by_count->count() == 0 && by_limit->count() == 0) throw CLI::RequiredError("--packets or --limit");
  } catch (const CLI::ParseError& error) {
    // Help and version end with 0, every usage error with 2, as the other programs do.
    return app.exit(error) == 0 ? 0 : 2;
  }

  // With --packets the image has exactly K full packets; otherwise it fills --limit bytes and may
  // end with a shorter packet.
  const auto image = by_count->count() > 0
                         ? vobisk::mkimage::MakeImage(payload, packets, static_cast<std::uint32_t>(seed))
                         : vobisk::mkimage::MakeImageUpTo(payload, limit, static_cast<std::uint32_t>(seed));
  if (!WriteFile(hex_path, vobisk::mkimage::ToHexText(image))) return 1;
  // The raw copy is written only when --bin was given; a failure in either write ends with 1.
  if (!bin_path.empty() && !WriteFile(bin_path, std::string(image.begin(), image.end()))) return 1;
  return 0;
}
