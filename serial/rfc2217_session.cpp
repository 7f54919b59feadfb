/*
 * Drives the client side of telnet option negotiation and the COM-PORT-OPTION exchange on bytes
 * alone. Greeting opens by asking for the wanted options. Take runs server bytes through the
 * decoder, passes serial data out, answers option verbs through Negotiate and stores the answers
 * to settings. Request builds a setting's sub-negotiation and clears any earlier answer, so Answer
 * reports only the reply to the latest request. The us_ and them_ maps hold each option's state
 * per direction and are shared by Greeting, Negotiate and the ComPort queries.
 */
#include "serial/rfc2217_session.h"

namespace vobisk {

namespace {

// Server answers carry the client's command number plus this: an answer to kBaudRate (1) starts
// with 101.
constexpr std::uint8_t kServerAnswerOffset = 100;

// These options are accepted in both directions; COM-PORT-OPTION is accepted only on our side, in
// Negotiate.
bool Wanted(std::uint8_t option) { return option == telnet::kBinary || option == telnet::kSuppressGoAhead; }

void Append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

}  // namespace

std::vector<std::uint8_t> Rfc2217Session::Greeting() {
  using namespace telnet;
  std::vector<std::uint8_t> greeting;
  for (const std::uint8_t option : {kBinary, kSuppressGoAhead}) {
    Append(greeting, Negotiation(kWill, option));
    Append(greeting, Negotiation(kDo, option));
    // Marked as asked so that the server's agreeing WILL or DO is taken as the answer and is not
    // acknowledged again.
    us_[option] = them_[option] = Agreement::kAsked;
  }
  Append(greeting, Negotiation(kWill, kComPortOption));
  us_[kComPortOption] = Agreement::kAsked;
  return greeting;
}

bool Rfc2217Session::ComPortAgreed() const {
  const auto it = us_.find(telnet::kComPortOption);
  return it != us_.end() && it->second == Agreement::kYes;
}

bool Rfc2217Session::ComPortRefused() const {
  const auto it = us_.find(telnet::kComPortOption);
  return it != us_.end() && it->second == Agreement::kNo;
}

void Rfc2217Session::Negotiate(const telnet::Received::Option& option, std::vector<std::uint8_t>& reply) {
  using namespace telnet;
  const std::uint8_t o = option.option;
  const bool ours = option.verb == kDo || option.verb == kDont;  // about what we use
  Agreement& state = ours ? us_[o] : them_[o];
  const bool wanted = Wanted(o) || (ours && o == kComPortOption);
  const std::uint8_t agree = ours ? kWill : kDo;
  const std::uint8_t refuse = ours ? kWont : kDont;
  if (option.verb == kDo || option.verb == kWill) {
    if (!wanted) {
      Append(reply, Negotiation(refuse, o));
    } else {
      // Only an unasked request gets an agreement: state kNo, which includes an option never seen,
      // since the map value-initializes it to kNo. After Greeting, the server's DO BINARY finds
      // kAsked and sends nothing.
      if (state == Agreement::kNo) Append(reply, Negotiation(agree, o));
      state = Agreement::kYes;
    }
  } else {
    // A refusal is answered only if the option was in force; from kAsked or kNo it is just
    // recorded, so a refused request ends without a reply.
    if (state == Agreement::kYes) Append(reply, Negotiation(refuse, o));
    state = Agreement::kNo;
  }
}

void Rfc2217Session::Take(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& data,
                          std::vector<std::uint8_t>& reply) {
  telnet::Received received;
  decoder_.Feed(bytes, count, received);
  data.insert(data.end(), received.data.begin(), received.data.end());
  for (const telnet::Received::Option& option : received.options) Negotiate(option, reply);
  for (const telnet::Received::Sub& sub : received.subs) {
    // Skips other options, empty payloads and command bytes of 100 or less, none of which is an
    // answer.
    if (sub.option != telnet::kComPortOption || sub.payload.empty() || sub.payload[0] <= kServerAnswerOffset) continue;
    std::uint32_t value = 0;
    // Reads at most four value bytes, most significant first. {101, 0x00, 0x01, 0xC2, 0x00} gives
    // 115200; a one-byte answer such as {103, 1} gives 1.
    for (std::size_t i = 1; i < sub.payload.size() && i <= 4; ++i) value = value << 8 | sub.payload[i];
    // A later answer for the same setting replaces the earlier one.
    answers_[static_cast<Setting>(sub.payload[0] - kServerAnswerOffset)] = value;
  }
}

std::vector<std::uint8_t> Rfc2217Session::Request(Setting setting, std::uint32_t value) {
  answers_.erase(setting);
  std::vector<std::uint8_t> payload = {static_cast<std::uint8_t>(setting)};
  if (setting == Setting::kBaudRate) {
    // The baud rate goes as four bytes, most significant first (9600 gives 00 00 25 80); other
    // settings send only the low byte of value.
    for (const int shift : {24, 16, 8, 0}) payload.push_back(static_cast<std::uint8_t>(value >> shift));
  } else {
    payload.push_back(static_cast<std::uint8_t>(value));
  }
  return telnet::Subnegotiation(telnet::kComPortOption, payload);
}

std::optional<std::uint32_t> Rfc2217Session::Answer(Setting setting) const {
  const auto it = answers_.find(setting);
  if (it == answers_.end()) return std::nullopt;
  return it->second;
}

}  // namespace vobisk
