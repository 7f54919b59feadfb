#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "serial/telnet_codec.h"

namespace vobisk {

// The client's side of an RFC 2217 session, without the socket: what to send, and what the
// server's bytes mean. The options BINARY and SUPPRESS-GO-AHEAD are asked for in both directions
// and COM-PORT-OPTION offered; every other option is refused. A setting is sent as a
// sub-negotiation and answered by the server with its command + 100 and the value it put in force.
class Rfc2217Session {
 public:
  // The settings of RFC 2217 §3 this client uses, by command number.
  enum class Setting : std::uint8_t {
    kBaudRate = 1,  // 4 bytes, big-endian
    kDataSize = 2,
    kParity = 3,    // 1 none
    kStopSize = 4,  // 1 one stop bit
    kControl = 5,   // 1 no flow control; 9 DTR off; 12 RTS off
    kPurge = 12,    // 3 both directions
  };
  static constexpr std::uint32_t kNoParity = 1;
  static constexpr std::uint32_t kOneStopBit = 1;
  static constexpr std::uint32_t kNoFlowControl = 1;
  static constexpr std::uint32_t kDtrOff = 9;
  static constexpr std::uint32_t kRtsOff = 12;
  static constexpr std::uint32_t kPurgeBoth = 3;

  // What the client sends on connecting.
  std::vector<std::uint8_t> Greeting();

  // Takes what arrived: the serial data is added to `data`, the answers the server's
  // negotiations call for to `reply` (to be sent).
  void Take(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& data,
            std::vector<std::uint8_t>& reply);

  // The server sent what no serial port server sends (a sub-negotiation without end): nothing it
  // sends is taken any more.
  bool Broken() const { return decoder_.Broken(); }

  // The server agreed to COM-PORT-OPTION (DO) or refused it (DONT).
  bool ComPortAgreed() const;
  bool ComPortRefused() const;

  // The request for a setting; its answer is forgotten until the server sends one.
  std::vector<std::uint8_t> Request(Setting setting, std::uint32_t value);
  // The value the server put in force, once it answered.
  std::optional<std::uint32_t> Answer(Setting setting) const;

 private:
  // Where an option stands in one direction (RFC 1143): a request is not answered again, and an
  // answer to our own request needs none, so that two peers never acknowledge each other for ever.
  enum class Agreement { kNo, kAsked, kYes };
  void Negotiate(const telnet::Received::Option& option, std::vector<std::uint8_t>& reply);

  telnet::Decoder decoder_;
  std::map<std::uint8_t, Agreement> us_;    // options we use (WILL)
  std::map<std::uint8_t, Agreement> them_;  // options the server uses (DO)
  std::map<Setting, std::uint32_t> answers_;
};

}  // namespace vobisk
