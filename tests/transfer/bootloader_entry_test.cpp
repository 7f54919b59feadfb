#include "transfer/bootloader_entry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "protocol/device_protocol.h"
#include "serial/device_path.h"
#include "tests/support/pty_pair.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sim_port.h"
#include "tests/support/temp_dir.h"

namespace vobisk {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using test::SimPort;

Bytes Of(const auto& command) { return Bytes(command.begin(), command.end()); }

// A pause that sleeps, as the command line's does.
void Sleeping(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

PortName Named(const std::string& text) { return PortName::Parse(text); }

// The chunks the device received that were not noise, and their arrival times.
struct Heard {
  std::vector<Bytes> chunks;
  std::vector<std::chrono::steady_clock::time_point> at;
};
Heard HeardBy(const sim::SimDevice& device) {
  Heard heard;
  for (const sim::ReceivedChunk& chunk : device.Chunks()) {
    EXPECT_FALSE(chunk.noise);
    EXPECT_EQ(chunk.baud, protocol::kEntryBaud);
    heard.chunks.push_back(chunk.bytes);
    heard.at.push_back(chunk.at);
  }
  return heard;
}

TEST(BootloaderEntry, SendsTheThreeCommandsWithPausesAndClosesThePort) {
  SimPort sim;  // running its normal firmware
  TComPort port;
  EXPECT_TRUE(EnterBootloader(port, Sleeping, Named(sim.port_text())).entered);
  EXPECT_FALSE(port.IsOpen());
  ASSERT_TRUE(sim->WaitUntil([](const sim::SimDevice& d) { return d.InBootloader(); }, 2s));

  const Heard heard = HeardBy(sim.device());
  ASSERT_EQ(heard.chunks.size(), 3u);
  EXPECT_EQ(heard.chunks[0], Of(protocol::kEntryStep1));
  EXPECT_EQ(heard.chunks[1], Of(protocol::kEntryStep2));
  EXPECT_EQ(heard.chunks[2], Of(protocol::kEntryStep3));
  EXPECT_EQ(heard.chunks[1].size(), 10u);  // the two zero bytes go on the line
  EXPECT_EQ(heard.chunks[2].size(), 9u);
  // The device hears each write up to a few milliseconds after it returned (more on a loaded
  // machine), so the 150 ms pauses show as a little less or more here.
  EXPECT_GE(heard.at[1] - heard.at[0], 140ms);
  EXPECT_GE(heard.at[2] - heard.at[1], 140ms);
  EXPECT_LT(heard.at[2] - heard.at[0], 700ms);

  // Closed for real: the port can be opened again at once (also by somebody else).
  EXPECT_TRUE(port.Open(sim.device_path().c_str(), 57600, 2000));
}

TEST(BootloaderEntry, PortThatDoesNotOpenSendsNothing) {
  SimPort sim;
  test::TempDir com_dir;
  test::ScopedEnv env(kComDirVariable, com_dir.path().string());
  for (const std::string text : {"", "COM5", "/dev/vobisk-no-such-port"}) {
    SCOPED_TRACE(text);
    TComPort port;
    const EntryResult result = EnterBootloader(port, Sleeping, Named(text));
    EXPECT_FALSE(result.entered);
    EXPECT_EQ(result.failure.kind, PortError::kMissing);
  }
  EXPECT_TRUE(sim->Chunks().empty());
}

// A raw TCP port runs at its server's rate: the entry's 19200 baud it cannot do, and it is not
// even reached for (nothing listens at port 1: reaching for it would say so).
TEST(BootloaderEntry, ARawTcpPortCannotTakeIt) {
  TComPort port;
  const EntryResult result = EnterBootloader(port, Sleeping, Named("socket://127.0.0.1:1"));
  EXPECT_FALSE(result.entered);
  EXPECT_EQ(result.failure.kind, PortError::kUnsupported);
  EXPECT_EQ(Describe(result.failure), "a raw TCP port cannot switch to 19200 baud for the bootloader entry");
}

TEST(BootloaderEntry, APortWithoutADeviceBehindItIsNoError) {
  // A line nobody listens on: the writes go out unnoticed and the entry counts as done.
  test::PtyPair nobody;
  TComPort port;
  EXPECT_TRUE(EnterBootloader(port, Sleeping, Named(nobody.slave_path())).entered);
}

}  // namespace
}  // namespace vobisk
