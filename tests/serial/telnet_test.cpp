// The telnet layer and the client's side of RFC 2217, byte for byte, without sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "serial/rfc2217_session.h"
#include "serial/telnet_codec.h"

namespace vobisk {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace telnet;

TEST(Telnet, EscapingDoublesEveryIac) {
  struct Case {
    Bytes data, wire;
  };
  const Case cases[] = {
      {{}, {}},
      {{0x00, 0x11, 0x13, 0x0D}, {0x00, 0x11, 0x13, 0x0D}},
      {{0xFF}, {0xFF, 0xFF}},
      {{0xFF, 0xFF, 0x01, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) EXPECT_EQ(Escaped(c.data.data(), c.data.size()), c.wire);
  EXPECT_EQ(Subnegotiation(kComPortOption, {1, 0x00, 0x00, 0xFF, 0x00}),
            (Bytes{kIac, kSb, 44, 1, 0x00, 0x00, 0xFF, 0xFF, 0x00, kIac, kSe}));
}

// What the decoder makes of a stream, cut into pieces at every possible place: the same.
TEST(Telnet, DecodingDoesNotCareWhereTheStreamIsCut) {
  struct Case {
    const char* what;
    Bytes wire;
    Received expected;
  };
  const Case cases[] = {
      {"data", {0x41, 0x00, 0x11}, {{0x41, 0x00, 0x11}, {}, {}}},
      {"an escaped 0xFF", {0x01, kIac, kIac, 0x02}, {{0x01, 0xFF, 0x02}, {}, {}}},
      {"negotiations between data",
       {0x01, kIac, kWill, 3, 0x02, kIac, kDo, 44},
       {{0x01, 0x02}, {{kWill, 3}, {kDo, 44}}, {}}},
      {"a sub-negotiation with an escaped 0xFF in its value",
       {kIac, kSb, 44, 101, 0x00, 0x00, 0xFF, 0xFF, 0x00, kIac, kSe, 0x7E},
       {{0x7E}, {}, {{44, {101, 0x00, 0x00, 0xFF, 0x00}}}}},
      {"NOP and GA carry nothing", {kIac, 241, 0x05, kIac, 249}, {{0x05}, {}, {}}},
  };
  for (const Case& c : cases) {
    for (std::size_t cut = 0; cut <= c.wire.size(); ++cut) {
      SCOPED_TRACE(std::string(c.what) + ", cut at " + std::to_string(cut));
      Decoder decoder;
      Received got;
      decoder.Feed(c.wire.data(), cut, got);
      decoder.Feed(c.wire.data() + cut, c.wire.size() - cut, got);
      EXPECT_EQ(got.data, c.expected.data);
      EXPECT_EQ(got.options, c.expected.options);
      EXPECT_EQ(got.subs, c.expected.subs);
    }
  }
}

// A sub-negotiation that never ends must not grow without bound: past the longest one a serial
// port server sends, the stream is broken and nothing more is taken (the port then fails).
TEST(Telnet, ASubNegotiationWithoutEndBreaksTheStream) {
  struct Case {
    const char* what;
    std::size_t payload;
    bool ended, broken;
  };
  const Case cases[] = {
      {"the longest one, ended", kLongestSubnegotiation, true, false},
      {"one byte longer", kLongestSubnegotiation + 1, false, true},
      {"four megabytes without end", 4 << 20, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Decoder decoder;
    Received got;
    const Bytes start = {0x41, kIac, kSb, 44};
    decoder.Feed(start.data(), start.size(), got);
    const Bytes chunk(4096, 0x20);
    for (std::size_t left = c.payload; left > 0;) {
      const std::size_t n = std::min(left, chunk.size());
      decoder.Feed(chunk.data(), n, got);
      left -= n;
    }
    const Bytes end = {kIac, kSe, 0x42};
    decoder.Feed(end.data(), end.size(), got);
    EXPECT_EQ(decoder.Broken(), c.broken);
    EXPECT_EQ(got.subs.size(), c.ended ? 1u : 0u);
    EXPECT_EQ(got.data, c.ended ? (Bytes{0x41, 0x42}) : (Bytes{0x41})) << "nothing is taken once broken";
  }
}

TEST(Rfc2217Session, OffersWhatItNeedsAndAnswersEachNegotiationOnce) {
  Rfc2217Session session;
  EXPECT_EQ(session.Greeting(), (Bytes{kIac, kWill, kBinary, kIac, kDo, kBinary, kIac, kWill, 3, kIac, kDo, 3, kIac,
                                       kWill, kComPortOption}));
  struct Step {
    const char* what;
    Bytes from_server;
    Bytes reply;
    bool agreed, refused;
  };
  const Step steps[] = {
      // What ser2net sends on connecting: WILL/DO SGA, WILL ECHO, DONT ECHO, DO/WILL BINARY, DO 44.
      // Our own requests are answered by it; its ECHO is refused, its DONT ECHO needs nothing.
      {"ser2net's greeting",
       {kIac, kWill, 3, kIac, kDo, 3, kIac, kWill, 1, kIac, kDont, 1, kIac, kDo, 0, kIac, kWill, 0, kIac, kDo, 44},
       {kIac, kDont, 1},
       true,
       false},
      {"the same again changes nothing", {kIac, kWill, 3, kIac, kDo, 44}, {}, true, false},
      {"an option nobody wants is refused", {kIac, kDo, 24}, {kIac, kWont, 24}, true, false},
      {"COM-PORT-OPTION withdrawn", {kIac, kDont, 44}, {kIac, kWont, 44}, false, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    Bytes data, reply;
    session.Take(step.from_server.data(), step.from_server.size(), data, reply);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(reply, step.reply);
    EXPECT_EQ(session.ComPortAgreed(), step.agreed);
    EXPECT_EQ(session.ComPortRefused(), step.refused);
  }
}

TEST(Rfc2217Session, ASettingIsAnsweredWithTheValueInForce) {
  using Setting = Rfc2217Session::Setting;
  Rfc2217Session session;
  EXPECT_EQ(session.Request(Setting::kBaudRate, 57600), (Bytes{kIac, kSb, 44, 1, 0x00, 0x00, 0xE1, 0x00, kIac, kSe}));
  EXPECT_EQ(session.Request(Setting::kControl, Rfc2217Session::kDtrOff), (Bytes{kIac, kSb, 44, 5, 9, kIac, kSe}));
  EXPECT_FALSE(session.Answer(Setting::kBaudRate));
  struct Case {
    Bytes answer;
    Setting setting;
    std::uint32_t value;
  };
  const Case cases[] = {
      {{kIac, kSb, 44, 101, 0x00, 0x00, 0x4B, 0x00, kIac, kSe}, Setting::kBaudRate, 19200},
      {{kIac, kSb, 44, 101, 0x00, 0x00, 0x25, 0x80, kIac, kSe}, Setting::kBaudRate, 9600},  // not what was asked
      {{kIac, kSb, 44, 102, 8, kIac, kSe}, Setting::kDataSize, 8},
      {{kIac, kSb, 44, 105, 1, kIac, kSe}, Setting::kControl, 1},
      // A value holding 0xFF comes doubled: 0x0001FFFF baud.
      {{kIac, kSb, 44, 101, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, kIac, kSe}, Setting::kBaudRate, 0x1FFFF},
  };
  for (const Case& c : cases) {
    Bytes data, reply;
    session.Take(c.answer.data(), c.answer.size(), data, reply);
    EXPECT_EQ(session.Answer(c.setting), c.value);
  }
  session.Request(Setting::kBaudRate, 57600);
  EXPECT_FALSE(session.Answer(Setting::kBaudRate)) << "a new request forgets the old answer";
  // Our own requests coming back (a server echoing) are no answers.
  const Bytes echoed = session.Request(Setting::kDataSize, 8);
  Bytes data, reply;
  session.Take(echoed.data(), echoed.size(), data, reply);
  EXPECT_FALSE(session.Answer(Setting::kDataSize));
}

}  // namespace
}  // namespace vobisk
