/*
 * Makes and checks attempt ids in the text form of a random UUID. Each id is 16 bytes from one
 * generator shared by the whole process, with the version and variant bits then set, printed as
 * lowercase hex in groups of 8, 4, 4, 4 and 12. IsAttemptId accepts that 36-character shape with
 * lowercase hex only. It does not check the version or variant bits.
 */
#include "station/attempt_id.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>

namespace vobisk {

std::string NewAttemptId() {
  // The system's randomness (getrandom, BCryptGenRandom) seeds a generator per process: ids from
  // two stations, or two runs, never follow one another.
  static std::mutex mutex;
  // Seeded once, on the first call, from eight random_device values.
  static std::mt19937_64 generator = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  std::array<std::uint8_t, 16> bytes{};
  {
    // The generator is shared by every thread that calls this, so drawing from it is serialized.
    const std::lock_guard lock(mutex);
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
      const std::uint64_t word = generator();
      // Each 64-bit word gives 8 bytes, lowest first; two words fill the 16.
      for (std::size_t k = 0; k < 8; ++k) bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  std::string text;
  char hex[3];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 fall at text positions 8, 13, 18 and 23, which are the
    // positions IsAttemptId expects.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
    text += hex;
  }
  return text;
}

bool IsAttemptId(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

}  // namespace vobisk
