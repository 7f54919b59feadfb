/*
 * Builds the telnet byte sequences to send, and takes apart received bytes with the state machine
 * in Decoder. Escaped doubles each 0xFF, and Subnegotiation wraps the escaped payload in IAC SB
 * option … IAC SE. Decoder keeps its state, the pending verb and the partial sub-negotiation
 * between Feed calls, so anything split across pieces is joined again. Once a sub-negotiation
 * grows past kLongestSubnegotiation, the decoder stays in kBroken and ignores every later byte.
 */
#include "serial/telnet_codec.h"

namespace vobisk::telnet {

std::vector<std::uint8_t> Escaped(const std::uint8_t* data, std::size_t count) {
  std::vector<std::uint8_t> wire;
  // Reserves one extra byte per 64 as a guess for doubled 0xFF bytes; more doublings just let the
  // vector grow.
  wire.reserve(count + count / 64 + 1);
  for (std::size_t i = 0; i < count; ++i) {
    wire.push_back(data[i]);
    if (data[i] == kIac) wire.push_back(kIac);
  }
  return wire;
}

std::vector<std::uint8_t> Negotiation(std::uint8_t verb, std::uint8_t option) { return {kIac, verb, option}; }

std::vector<std::uint8_t> Subnegotiation(std::uint8_t option, const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> wire = {kIac, kSb, option};
  const std::vector<std::uint8_t> escaped = Escaped(payload.data(), payload.size());
  wire.insert(wire.end(), escaped.begin(), escaped.end());
  wire.push_back(kIac);
  wire.push_back(kSe);
  return wire;
}

// At the limit, the partial sub-negotiation is dropped and the decoder breaks; no case of Feed
// leaves kBroken again.
void Decoder::AddToSub(std::uint8_t byte) {
  if (sub_.payload.size() < kLongestSubnegotiation) {
    sub_.payload.push_back(byte);
    return;
  }
  sub_ = {};
  state_ = State::kBroken;
}

void Decoder::Feed(const std::uint8_t* bytes, std::size_t count, Received& into) {
  // Once broken, the rest of this piece and every later piece is left unread.
  for (std::size_t i = 0; i < count && state_ != State::kBroken; ++i) {
    const std::uint8_t byte = bytes[i];
    switch (state_) {
      case State::kData:
        if (byte == kIac)
          state_ = State::kIac;
        else
          into.data.push_back(byte);
        break;
      case State::kIac:
        if (byte == kIac) {
          into.data.push_back(kIac);  // an escaped 0xFF
          state_ = State::kData;
        } else if (byte == kWill || byte == kWont || byte == kDo || byte == kDont) {
          verb_ = byte;
          state_ = State::kVerb;
        } else if (byte == kSb) {
          state_ = State::kSubOption;
        } else {
          state_ = State::kData;  // NOP, GA, a stray SE and the like carry nothing for us
        }
        break;
      case State::kVerb:
        // The verb was kept from the previous byte, so an IAC WILL split between two Feed calls
        // still pairs with its option.
        into.options.push_back({verb_, byte});
        state_ = State::kData;
        break;
      case State::kSubOption:
        // The byte after SB is the option; its payload starts empty.
        sub_ = {byte, {}};
        state_ = State::kSub;
        break;
      case State::kSub:
        if (byte == kIac)
          state_ = State::kSubIac;
        else
          AddToSub(byte);
        break;
      case State::kSubIac:
        // A doubled IAC inside a payload is one 0xFF. For example, IAC SB 44 1 IAC IAC IAC SE
        // gives a sub with option 44 and payload {1, 255}.
        if (byte == kIac) {
          state_ = State::kSub;
          AddToSub(kIac);
        } else {
          // IAC SE ends it; any other command inside a sub-negotiation ends it as well.
          into.subs.push_back(std::move(sub_));
          sub_ = {};
          state_ = State::kData;
        }
        break;
      case State::kBroken: break;
    }
  }
}

}  // namespace vobisk::telnet
