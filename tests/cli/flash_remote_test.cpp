// vobisk-flash with ports on other machines: simulated devices served by ser2net on the loopback
// (RFC 2217, or raw TCP). The device judges the line's speed of every byte it gets, so an entry
// at the wrong rate or a late rate change shows as noise.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/cli/flash_fixture.h"
#include "tests/support/hostile_peer.h"
#include "tests/support/ser2net_server.h"

namespace vobisk {
namespace {

using namespace std::chrono_literals;
using test::Finished;
using test::FlashProgram;
using test::Ser2net;
using Clock = std::chrono::steady_clock;

class FlashRemote : public FlashProgram {
 protected:
  // A simulated device, served by ser2net; its address.
  std::string Served(int com, sim::SimOptions options = test::Bootloader(),
                     Ser2net::Accepter accepter = Ser2net::Accepter::kRfc2217) {
    test::SimPort& device = Device(com, std::move(options));
    servers.push_back(std::make_unique<Ser2net>(device->SlavePath(), accepter));
    EXPECT_TRUE(servers.back()->listening()) << servers.back()->Log();
    return servers.back()->port_text();
  }
  bool Clean(int com) const { return (*devices[com - 1])->NoiseBytes() == 0; }

  std::vector<std::unique_ptr<Ser2net>> servers;
};

TEST_F(FlashRemote, TheEntryAndTheUploadGoOverTheNetworkAtTheirRates) {
  const std::string port = Served(1, {});  // running its normal firmware
  const Finished run = Flash({"-p", port, "image.fmw"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out.rfind(port + ": updated, 2064 bytes in ", 0), 0u) << run.out;
  EXPECT_TRUE(Received(*devices[0]));
  EXPECT_TRUE(Clean(1)) << "every byte at the rate it was meant for";
}

TEST_F(FlashRemote, AManualBootloaderAndAnImageOfNothingButIac) {
  // Packets full of 0xFF, the largest one's length bytes too: every byte doubled on the wire.
  image.clear();
  for (const std::size_t payload : {255u, 65535u}) {
    image.push_back(static_cast<std::uint8_t>(payload >> 8));
    image.push_back(static_cast<std::uint8_t>(payload));
    image.insert(image.end(), payload, 0xFF);
  }
  folder.Write("image.fmw", mkimage::ToHexText(image));
  const std::string port = Served(1);
  const Finished run = Flash({"-m", "-p", port, "image.fmw"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(Received(*devices[0]));
}

TEST_F(FlashRemote, FailuresToReachAPortAreToldAndNothingIsSent) {
  // Nothing listens; a listener that speaks no telnet at all; a raw port without -m.
  const int nothing = test::FreeTcpPort();
  const int plain = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(plain, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(plain, reinterpret_cast<sockaddr*>(&address), &length);
  ASSERT_EQ(::listen(plain, 4), 0);
  const std::string plain_port = "rfc2217://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  const std::string raw = Served(1, test::Bootloader(), Ser2net::Accepter::kRawTcp);
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  const Case cases[] = {
      {{"-m", "-p", "rfc2217://127.0.0.1:" + std::to_string(nothing), "image.fmw"},
       4,
       ": cannot open the port: the connection to 127.0.0.1:" + std::to_string(nothing) +
           " was refused: nothing listens there\n"},
      {{"-m", "-p", plain_port, "image.fmw"},
       4,
       ": cannot open the port: 127.0.0.1:" + std::to_string(ntohs(address.sin_port)) +
           " does not speak RFC 2217 (no COM-PORT-OPTION)\n"},
      {{"-p", raw, "image.fmw"},
       2,
       ": a raw TCP port cannot switch to 19200 baud for the bootloader entry; start the bootloader by hand and use "
       "-m, or use rfc2217://\n"},
      {{"-p", "rfc2217://127.0.0.1", "image.fmw"}, 2, ": no TCP port: the form is HOST:PORT\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[c.args.size() - 2]);
    const Finished run = Flash(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.err, "vobisk-flash: " + c.args[c.args.size() - 2] + c.err);
  }
  ::close(plain);
  EXPECT_TRUE((*devices[0])->Chunks().empty()) << "not a byte on the line";

  const Finished raw_run = Flash({"-m", "-p", raw, "image.fmw"});
  EXPECT_EQ(raw_run.exit_code, 0) << raw_run.err;
  EXPECT_TRUE(Received(*devices[0])) << "raw TCP with the bootloader started by hand";
}

TEST_F(FlashRemote, ASilentDeviceIsNoAnswerAfterEightSecondsAsLocally) {
  sim::SimOptions silent = test::Bootloader();
  silent.silent_after = 0;
  const std::string port = Served(1, silent);
  const Clock::time_point start = Clock::now();
  const Finished run = Flash({"-m", "-p", port, "image.fmw"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "vobisk-flash: " + port + ": no answer from the device\n");
  EXPECT_GE(Clock::now() - start, 8s);
}

TEST_F(FlashRemote, AConnectionThatDropsIsADeviceGoneAndACtrlCLeavesTheServerFree) {
  image = mkimage::MakeImage(1024, 24, 33);  // about 4 s at 57600 baud
  folder.Write("image.fmw", mkimage::ToHexText(image));
  sim::SimOptions throttled = test::Bootloader();
  throttled.throttle = true;
  const std::string port = Served(1, throttled);
  const auto uploading = [&] {
    for (const auto until = Clock::now() + 10s; Clock::now() < until; std::this_thread::sleep_for(10ms))
      if ((*devices[0])->PacketsReceived() >= 2) return true;
    return false;
  };
  {
    SCOPED_TRACE("Ctrl-C");
    auto program = Start({"-m", "-p", port, "image.fmw"}, {.stdout_file = "/dev/null", .stderr_file = "/dev/null"});
    ASSERT_TRUE(uploading());
    const Clock::time_point stop = Clock::now();
    program->Signal(SIGINT);
    EXPECT_EQ(program->Wait(5s), 130);
    EXPECT_LT(Clock::now() - stop, 1s);
  }
  {
    SCOPED_TRACE("the server takes the next connection at once, and it drops");
    const std::size_t before = (*devices[0])->PacketsReceived();
    auto program = Start({"-m", "-p", port, "image.fmw"}, {.stderr_file = folder / "err.txt"});
    for (const auto until = Clock::now() + 10s;
         Clock::now() < until && (*devices[0])->PacketsReceived() < static_cast<int>(before) + 2;)
      std::this_thread::sleep_for(10ms);
    servers[0]->Kill();
    EXPECT_EQ(program->Wait(5s), 1);
    EXPECT_EQ(test::Contents(folder / "err.txt"), "vobisk-flash: " + port +
                                                      ": the device went away: the connection to 127.0.0.1:" +
                                                      std::to_string(servers[0]->tcp_port()) + " was closed\n");
  }
}

TEST_F(FlashRemote, AGangOfRemoteAndLocalPorts) {
  std::vector<std::string> args = {"-m"};
  for (int com = 1; com <= 4; ++com) {
    args.push_back("-p");
    args.push_back(Served(com));
  }
  Device(5);
  args.insert(args.end(), {"-p", "COM5", "image.fmw"});
  const Finished run = Flash(args);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  for (int com = 1; com <= 5; ++com) EXPECT_TRUE(Received(*devices[com - 1])) << com;
}

TEST_F(FlashRemote, RemotePortsAreNeverScannedOrListed) {
  test::SimPort unlinked(test::Bootloader());  // on no COM name: reachable only through ser2net
  const Ser2net server(unlinked->SlavePath());
  ASSERT_TRUE(server.listening());
  EXPECT_EQ(Flash({"-m", "--all", "image.fmw"}).exit_code, 2) << "no port opens: the remote one is not scanned";
  EXPECT_EQ(Flash({"--list"}).out.find("rfc2217"), std::string::npos);
  EXPECT_EQ(Flash({"--port-names"}).out, "");
  EXPECT_TRUE(unlinked->Chunks().empty());
}

// A peer that floods, never ends a sub-negotiation or trickles fails its own port and nothing
// else: the board beside it is updated byte for byte, and the run ends with the hostile port's code.
TEST_F(FlashRemote, AHostilePeerFailsItsOwnPortAlone) {
  using Mode = test::HostilePeer::Mode;
  image = mkimage::MakeImage(1024, 24, 34);
  folder.Write("image.fmw", mkimage::ToHexText(image));
  struct Case {
    const char* what;
    Mode mode;
    const char* words;
  };
  const Case cases[] = {
      {"options without end, nothing read", Mode::kOptionFlood, "does not speak RFC 2217 (no COM-PORT-OPTION)"},
      {"a sub-negotiation without end", Mode::kEndlessSubnegotiation,
       "sent a sub-negotiation of more than 1024 bytes: not a serial port server"},
      // It agrees after a second, and the line is not set by the end of the open's two.
      {"a byte now and then", Mode::kTrickle, "did not answer a setting of the line"},
  };
  int com = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test::HostilePeer peer(c.mode);
    test::SimPort& board = Device(++com);
    const Finished run =
        Flash({"-m", "--json", "-p", "COM" + std::to_string(com), "-p", peer.port_text(), "image.fmw"});
    EXPECT_EQ(run.exit_code, 4) << run.err;
    EXPECT_TRUE(Received(board));
    const std::vector<std::string> lines = test::Lines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(run.out.find(c.words), std::string::npos) << run.out;
    EXPECT_EQ(lines.back(), R"({"event":"end","exit_code":4,"ports":2,"updated":1,"failed":1,"skipped":0})");
  }
}

}  // namespace
}  // namespace vobisk
