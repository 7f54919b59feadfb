#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The telnet layer under RFC 2217 (RFC 854): data with the byte 0xFF doubled, and commands that
// begin with it. Pure byte work, no sockets: what is sent is made here, what arrives is taken apart
// here, whatever the pieces it arrives in.
namespace vobisk::telnet {

inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;

// Options (RFC 856, 858, 2217).
inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPortOption = 44;

// Data as it goes on the wire: every 0xFF doubled.
std::vector<std::uint8_t> Escaped(const std::uint8_t* data, std::size_t count);

// A command of three bytes: IAC verb option (verb: kWill, kWont, kDo, kDont).
std::vector<std::uint8_t> Negotiation(std::uint8_t verb, std::uint8_t option);

// A sub-negotiation: IAC SB option payload IAC SE, the payload's 0xFF doubled.
std::vector<std::uint8_t> Subnegotiation(std::uint8_t option, const std::vector<std::uint8_t>& payload);

// What a peer sent, taken apart.
struct Received {
  struct Option {
    std::uint8_t verb;
    std::uint8_t option;
    bool operator==(const Option&) const = default;
  };
  struct Sub {
    std::uint8_t option;
    std::vector<std::uint8_t> payload;  // 0xFF undoubled
    bool operator==(const Sub&) const = default;
  };
  std::vector<std::uint8_t> data;
  std::vector<Option> options;
  std::vector<Sub> subs;
};

// A sub-negotiation of RFC 2217 carries a command and at most a few bytes of value (a signature a
// few dozen); one longer than this is no serial port server's.
inline constexpr std::size_t kLongestSubnegotiation = 1024;

// Takes apart the bytes a peer sends, in any pieces: an escape, a command or a sub-negotiation
// split across two pieces is put together again. Other commands (NOP, GA, ...) are dropped. A
// sub-negotiation that grows past kLongestSubnegotiation breaks the stream: nothing more is taken.
class Decoder {
 public:
  // Adds what the bytes hold to `into`.
  void Feed(const std::uint8_t* bytes, std::size_t count, Received& into);
  bool Broken() const { return state_ == State::kBroken; }

 private:
  enum class State { kData, kIac, kVerb, kSubOption, kSub, kSubIac, kBroken };
  void AddToSub(std::uint8_t byte);
  State state_ = State::kData;
  std::uint8_t verb_ = 0;
  Received::Sub sub_;
};

}  // namespace vobisk::telnet
