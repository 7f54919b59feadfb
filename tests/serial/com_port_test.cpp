#include "serial/com_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

#include "serial/device_path.h"
#include "serial/interrupt.h"
#include "tests/support/child_process.h"
#include "tests/support/hostile_peer.h"
#include "tests/support/manual_clock.h"
#include "tests/support/pty_pair.h"
#include "tests/support/scoped_env.h"
#include "tests/support/ser2net_server.h"
#include "tests/support/stepping_clock.h"
#include "tests/support/temp_dir.h"

namespace vobisk {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using test::Privilege;
using test::PtyPair;

std::string PathOf(const PtyPair& pty) { return DevicePathFor(pty.slave_path()); }

speed_t LineSpeed(const PtyPair& pty) {
  termios tio{};
  tcgetattr(pty.master(), &tio);
  return cfgetospeed(&tio);
}

template <typename F>
std::chrono::milliseconds Timed(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

TEST(ComPort, FailedOpensLeaveItClosedForTheNextOpen) {
  PtyPair free_port;
  TComPort port;
  EXPECT_FALSE(port.Open("\\\\.\\/dev/vobisk-no-such-port", 57600, 2000));
  EXPECT_EQ(TComPort::LastFailure().kind, PortError::kMissing);
  EXPECT_FALSE(port.IsOpen());

  // Opens, but is no terminal: the line settings are refused and it is closed again.
  EXPECT_FALSE(port.Open("\\\\.\\/dev/null", 57600, 2000));
  EXPECT_EQ(TComPort::LastFailure().kind, PortError::kNotSerial);
  EXPECT_FALSE(port.IsOpen());

  // A rate the line cannot be set to.
  EXPECT_FALSE(port.Open(PathOf(free_port).c_str(), 12345, 2000));
  EXPECT_EQ(TComPort::LastFailure().kind, PortError::kUnsupported);

  EXPECT_TRUE(port.Open(PathOf(free_port).c_str(), 57600, 2000));
}

TEST(ComPort, ComNamesGoThroughTheComFolder) {
  PtyPair pty;
  test::TempDir ports;
  std::filesystem::create_symlink(pty.slave_path(), ports / "COM3");
  test::ScopedEnv env(kComDirVariable, ports.path().string());
  TComPort port;
  EXPECT_FALSE(port.Open("\\\\.\\COM2", 57600, 2000));
  ASSERT_TRUE(port.Open("\\\\.\\COM3", 57600, 2000));
  EXPECT_EQ(LineSpeed(pty), B57600);
}

TEST(ComPort, AppliesTheLineSettingsAndPutsTheOldOnesBack) {
  PtyPair pty;
  termios cooked{};
  tcgetattr(pty.master(), &cooked);
  cooked.c_iflag |= ICRNL | IXON | IXOFF;
  cooked.c_oflag |= OPOST | ONLCR;
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  cooked.c_cflag |= PARENB | CSTOPB;
  cfsetspeed(&cooked, B9600);
  ASSERT_EQ(tcsetattr(pty.master(), TCSANOW, &cooked), 0);
  tcgetattr(pty.master(), &cooked);

  TComPort port;
  ASSERT_TRUE(port.Open(PathOf(pty).c_str(), 57600, 2000));
  termios tio{};
  tcgetattr(pty.master(), &tio);
  EXPECT_EQ(cfgetospeed(&tio), B57600);
  EXPECT_EQ(cfgetispeed(&tio), B57600);
  EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tcflag_t{CS8});
  EXPECT_TRUE(tio.c_cflag & CLOCAL);
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);

  port.Close();
  termios after{};
  tcgetattr(pty.master(), &after);
  EXPECT_EQ(cfgetospeed(&after), B9600);
  EXPECT_EQ(after.c_iflag, cooked.c_iflag);
  EXPECT_EQ(after.c_oflag, cooked.c_oflag);
  EXPECT_EQ(after.c_lflag, cooked.c_lflag);
  EXPECT_EQ(after.c_cflag, cooked.c_cflag);
}

// Who holds the port in another process, and whether we should still get it.
enum class Holder { kThisProgram, kExclusiveOnly, kLockOnly, kPlainOpen };

int HoldPort(Holder holder, const std::string& slave) {
  if (holder == Holder::kThisProgram) {
    static TComPort held;  // lives in the child until it exits
    return held.Open(DevicePathFor(slave).c_str(), 57600, 2000) ? 0 : 1;
  }
  const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return 1;
  if (holder == Holder::kExclusiveOnly && ::ioctl(fd, TIOCEXCL) != 0) return 1;
  if (holder == Holder::kLockOnly && ::flock(fd, LOCK_EX | LOCK_NB) != 0) return 1;
  return 0;
}

TEST(ComPort, PortHeldByAnotherProcess) {
  struct Case {
    const char* what;
    Holder holder;
    Privilege opener;
    bool opens;
  };
  const Case cases[] = {
      {"another copy of this program, opened by root", Holder::kThisProgram, Privilege::kAsIs, false},
      {"another copy of this program, opened by a user", Holder::kThisProgram, Privilege::kNoAdmin, false},
      {"a terminal program (exclusive flag), opened by root", Holder::kExclusiveOnly, Privilege::kAsIs, false},
      {"a terminal program (exclusive flag), opened by a user", Holder::kExclusiveOnly, Privilege::kNoAdmin, false},
      {"a program that locks the device, opened by root", Holder::kLockOnly, Privilege::kAsIs, false},
      // Without lock or flag Linux cannot tell that somebody has the port.
      {"a program that neither locks nor flags", Holder::kPlainOpen, Privilege::kAsIs, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyPair pty;
    test::HoldingChild holder([&] { return HoldPort(c.holder, pty.slave_path()); });
    ASSERT_TRUE(holder.holding());
    const int opened = test::RunInChild(c.opener, [&] {
      TComPort port;
      if (port.Open(PathOf(pty).c_str(), 57600, 2000)) return 0;
      return TComPort::LastFailure().kind == PortError::kBusy ? 1 : 2;
    });
    EXPECT_EQ(opened, c.opens ? 0 : 1);
  }
}

TEST(ComPort, NobodyElseGetsThePortWhileItIsOpen) {
  PtyPair pty;
  TComPort port;
  ASSERT_TRUE(port.Open(PathOf(pty).c_str(), 57600, 2000));
  for (Privilege other : {Privilege::kAsIs, Privilege::kNoAdmin}) {
    EXPECT_EQ(test::RunInChild(other,
                               [&] {
                                 TComPort second;
                                 return second.Open(PathOf(pty).c_str(), 57600, 2000) ? 0 : 1;
                               }),
              1);
  }
}

TEST(ComPort, ReopensAfterCloseWhileAnotherDescriptorHoldsTheTerminal) {
  PtyPair pty;  // holds a slave descriptor of its own, as a device driver or the simulator does
  const int result = test::RunInChild(Privilege::kNoAdmin, [&] {
    TComPort port;
    for (int round = 0; round < 3; ++round) {
      if (!port.Open(PathOf(pty).c_str(), 57600, 2000)) return 1 + round;
      port.Close();
    }
    return 0;
  });
  EXPECT_EQ(result, 0);
}

TEST(ComPort, PermissionDeniedIsToldApart) {
  PtyPair pty;
  ASSERT_EQ(::chmod(pty.slave_path().c_str(), 0), 0);
  EXPECT_EQ(test::RunInChild(Privilege::kNoAdminNoFileOverride,
                             [&] {
                               TComPort port;
                               if (port.Open(PathOf(pty).c_str(), 57600, 2000)) return 0;
                               return TComPort::LastFailure().kind == PortError::kAccessDenied ? 1 : 2;
                             }),
            1);
}

TEST(ComPort, AWriteToADeviceThatStopsReadingEndsAfterTwiceTheTimeout) {
  // The other side reads nothing: the terminal takes what fits in its queue, then no more. On a
  // clock that moves a second at each reading, the write gives up after 8 of them without progress.
  PtyPair pty;
  test::SteppingClock clock{1000ms};
  TComPort port{PortWaits{&clock, nullptr}};
  ASSERT_TRUE(port.Open(PathOf(pty).c_str(), 57600, 4000));
  const Bytes packet(65537, 0x5A);
  EXPECT_FALSE(port.Write(packet.data(), static_cast<std::uint32_t>(packet.size())));
  EXPECT_EQ(TComPort::LastFailure().kind, PortError::kTimedOut);
  EXPECT_GE(clock.Elapsed(), 8000ms);
  EXPECT_LE(clock.Elapsed(), 16000ms);  // a few readings while the queue filled, then the 8 s
  EXPECT_TRUE(port.IsOpen());

  // With T = 0 a write waits as long as it takes: a reader that comes late gets it all.
  port.SetTimeouts(0);
  std::thread reader([&] {
    std::this_thread::sleep_for(100ms);
    pty.Receive(300ms);
  });
  EXPECT_TRUE(port.Write(packet.data(), 1000));
  reader.join();
}

// The port's contract, kept by every carrier: a serial device of this machine, and the same
// device served by ser2net with RFC 2217 on the loopback.
enum class Carrier { kLocal, kRfc2217 };

class PortBehaviour : public ::testing::TestWithParam<Carrier> {
 protected:
  PortBehaviour() {
    if (GetParam() == Carrier::kRfc2217) {
      server = std::make_unique<test::Ser2net>(pty.slave_path());
      EXPECT_TRUE(server->listening()) << server->Log();
    }
  }
  std::string Path() const { return server ? DevicePathFor(server->port_text()) : PathOf(pty); }
  // The device goes away: the adapter is unplugged, or the connection to it drops.
  void Unplug() {
    if (server)
      server->Kill();
    else
      pty.CloseMaster();
  }
  // Waits a moment until what the host wrote has reached the device.
  Bytes Received(std::size_t count) { return pty.Receive(server ? 500ms : 200ms, count); }

  PtyPair pty;
  std::unique_ptr<test::Ser2net> server;
};

std::string CarrierName(const ::testing::TestParamInfo<Carrier>& info) {
  return info.param == Carrier::kLocal ? "local" : "rfc2217";
}
INSTANTIATE_TEST_SUITE_P(Carriers, PortBehaviour, ::testing::Values(Carrier::kLocal, Carrier::kRfc2217), CarrierName);

TEST_P(PortBehaviour, OpensAtItsRateAndASecondOpenIsRefused) {
  PtyPair other;
  TComPort port;
  ASSERT_TRUE(port.Open(Path().c_str(), 19200, 2000));
  EXPECT_FALSE(port.Open(PathOf(other).c_str(), 57600, 100));
  EXPECT_FALSE(port.Open(Path().c_str(), 57600, 100));

  EXPECT_EQ(LineSpeed(pty), B19200);
  const Bytes out = {1, 2, 3};
  EXPECT_TRUE(port.Write(out.data(), 3));
  EXPECT_EQ(Received(3), out);
  pty.Send({9});
  std::uint8_t in = 0;
  EXPECT_TRUE(port.Read(&in, 1));
  EXPECT_EQ(in, 9);
}

TEST_P(PortBehaviour, PutsTheLineBackWhenClosed) {
  termios before{};
  tcgetattr(pty.master(), &before);
  TComPort port;
  ASSERT_TRUE(port.Open(Path().c_str(), 57600, 2000));
  termios during{};
  tcgetattr(pty.master(), &during);
  EXPECT_EQ(cfgetospeed(&during), B57600);
  EXPECT_EQ(during.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tcflag_t{CS8});
  EXPECT_EQ(during.c_iflag & (IXON | IXOFF | IXANY), 0u);
  port.Close();
  termios after{};
  for (int i = 0; i < 100; ++i) {  // ser2net puts it back once it has seen the connection go
    tcgetattr(pty.master(), &after);
    if (cfgetospeed(&after) == cfgetospeed(&before)) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  EXPECT_EQ(after.c_cflag, before.c_cflag);
}

TEST_P(PortBehaviour, ASilentLineEndsAOneByteReadAfterTwiceTheTimeout) {
  test::SteppingClock clock{1000ms, /*held=*/true};
  TComPort port{PortWaits{&clock, nullptr}};
  ASSERT_TRUE(port.Open(Path().c_str(), 57600, 2000));
  clock.Step();
  std::uint8_t byte = 0;
  EXPECT_FALSE(port.Read(&byte, 1));
  EXPECT_EQ(TComPort::LastFailure().kind, PortError::kTimedOut);
  EXPECT_GE(clock.Elapsed(), 4000ms);
  EXPECT_LE(clock.Elapsed(), 5000ms);
  EXPECT_TRUE(port.IsOpen());
}

TEST_P(PortBehaviour, APartialReadFailsAndItsBytesAreGone) {
  TComPort port;
  ASSERT_TRUE(port.Open(Path().c_str(), 57600, 200));
  pty.Send({1, 2});
  std::uint8_t buffer[4] = {};
  const auto took = Timed([&] { EXPECT_FALSE(port.Read(buffer, 4)); });
  EXPECT_LT(took, 800ms);  // ended by the 200 ms gap after the second byte, not by 4*200+200
  EXPECT_EQ(Bytes(buffer, buffer + 2), (Bytes{1, 2}));
  pty.Send({3});
  std::uint8_t next = 0;
  EXPECT_TRUE(port.Read(&next, 1));
  EXPECT_EQ(next, 3);
}

TEST_P(PortBehaviour, AReadWaitsForBytesThatTrickleIn) {
  TComPort port;
  ASSERT_TRUE(port.Open(Path().c_str(), 57600, 100));
  std::thread device([&] {
    for (std::uint8_t b = 1; b <= 5; ++b) {
      std::this_thread::sleep_for(40ms);
      pty.Send({b});
    }
  });
  std::uint8_t buffer[5] = {};
  EXPECT_TRUE(port.Read(buffer, 5));
  device.join();
  EXPECT_EQ(Bytes(buffer, buffer + 5), (Bytes{1, 2, 3, 4, 5}));
}

TEST_P(PortBehaviour, EveryByteValuePassesBothWays) {
  TComPort port;
  ASSERT_TRUE(port.Open(Path().c_str(), 57600, 500));
  Bytes all(256);
  std::iota(all.begin(), all.end(), 0);
  Bytes twice = all;  // 0xFF twice in a row, for the telnet layer's sake
  twice.insert(twice.end(), all.rbegin(), all.rend());

  // 0x13 from the device first: with XON/XOFF on, it would stop our output.
  pty.Send({0x13});
  std::thread host([&] { port.Write(twice.data(), static_cast<std::uint32_t>(twice.size())); });
  const Bytes received = pty.Receive(server ? 1000ms : 500ms, twice.size());
  pty.Send({0x11});  // would let a stopped output go on, so that the thread ends either way
  host.join();
  EXPECT_EQ(received, twice);

  pty.Send(twice);
  Bytes back(twice.size() + 2);
  EXPECT_TRUE(port.Read(back.data(), static_cast<std::uint32_t>(back.size())));
  Bytes expected = {0x13, 0x11};
  expected.insert(expected.end(), twice.begin(), twice.end());
  EXPECT_EQ(back, expected);
}

TEST_P(PortBehaviour, ZeroBytesAndAClosedPort) {
  TComPort port;
  std::uint8_t byte = 0;
  EXPECT_FALSE(port.Write(&byte, 1));
  EXPECT_FALSE(port.Read(&byte, 1));
  EXPECT_FALSE(port.SetTimeouts(10));
  port.Close();  // closing a closed port does nothing
  EXPECT_FALSE(port.IsOpen());

  ASSERT_TRUE(port.Open(Path().c_str(), 57600, 2000));
  const auto took = Timed([&] {
    EXPECT_TRUE(port.Write(&byte, 0));
    EXPECT_TRUE(port.Read(&byte, 0));
  });
  EXPECT_LT(took, 500ms);  // no waiting for the 2000 ms time-outs
  EXPECT_TRUE(port.SetTimeouts(1));
  port.Close();
  port.Close();
  EXPECT_FALSE(port.IsOpen());
  // Closed for real, once: another port object gets the device.
  TComPort other;
  EXPECT_TRUE(other.Open(Path().c_str(), 57600, 2000));
}

TEST_P(PortBehaviour, ADeviceThatGoesAwayEndsAReadAtOnce) {
  TComPort port;
  ASSERT_TRUE(port.Open(Path().c_str(), 57600, 2000));
  std::thread unplug([&] {
    std::this_thread::sleep_for(100ms);
    Unplug();
  });
  std::uint8_t byte = 0;
  const auto took = Timed([&] { EXPECT_FALSE(port.Read(&byte, 1)); });
  unplug.join();
  EXPECT_LT(took, 1000ms);
  EXPECT_EQ(TComPort::LastFailure().kind, PortError::kGone);

  // Later reads and writes fail at once as well; the port stays open until closed.
  EXPECT_LT(Timed([&] { EXPECT_FALSE(port.Read(&byte, 1)); }), 1000ms);
  EXPECT_FALSE(port.Write(&byte, 1));
  EXPECT_TRUE(port.IsOpen());
  port.Close();
  EXPECT_FALSE(port.IsOpen());
}

// The port's clock stands still: no time-out can end the read, only the stop. (Timing it against
// the real clock would only measure how loaded the machine is.)
TEST_P(PortBehaviour, AStopFromOutsideEndsAWait) {
  Interrupt interrupt;
  test::ManualClock still;
  TComPort port{PortWaits{&still, &interrupt}};
  ASSERT_TRUE(port.Open(Path().c_str(), 57600, 2000));
  std::thread stop([&] {
    std::this_thread::sleep_for(100ms);
    interrupt.Trigger();
  });
  std::uint8_t byte = 0;
  EXPECT_FALSE(port.Read(&byte, 1));
  stop.join();
  EXPECT_EQ(TComPort::LastFailure().kind, PortError::kInterrupted);
  EXPECT_FALSE(port.Open(Path().c_str(), 57600, 2000)) << "and no more opens";
}

// A peer that is no serial port server cannot crash the program, hold it or make it grow: each
// ends the open within its one time-out, counted from the start (a name, a connection, the
// options, the line), with words that say what the peer did.
TEST(HostilePeer, EveryOpenEndsWithinItsTimeOut) {
  using Mode = test::HostilePeer::Mode;
  struct Case {
    const char* what;
    Mode mode;
    PortError kind;
    const char* words;
  };
  const Case cases[] = {
      {"options without end, nothing read", Mode::kOptionFlood, PortError::kNotSerial, "does not speak RFC 2217"},
      {"a sub-negotiation without end", Mode::kEndlessSubnegotiation, PortError::kNotSerial,
       "sub-negotiation of more than 1024 bytes"},
      {"a byte now and then", Mode::kTrickle, PortError::kNotSerial, "does not speak RFC 2217"},
      // It agrees only at 1500 ms: the line must still be set by 2000 ms, not 2000 ms after that.
      {"agreeing late, then silent", Mode::kAgreesThenSilent, PortError::kTimedOut, "did not answer a setting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ManualClock clock;
    test::HostilePeer peer(c.mode, [&clock] { clock.Advance(1500ms); });
    TComPort port{PortWaits{&clock, nullptr}};
    std::atomic<bool> done{false};
    // The port's clock runs five times as fast as the real one while the open lasts.
    std::thread ticking([&] {
      while (!done) {
        std::this_thread::sleep_for(1ms);
        clock.Advance(5ms);
      }
    });
    const bool opened = port.Open(DevicePathFor(peer.port_text()).c_str(), 57600, 2000);
    const auto ended = clock.Now() - test::ManualClock().Now();
    done = true;
    ticking.join();
    EXPECT_FALSE(opened);
    EXPECT_EQ(TComPort::LastFailure().kind, c.kind);
    EXPECT_NE(Describe(TComPort::LastFailure()).find(c.words), std::string::npos) << Describe(TComPort::LastFailure());
    // A few of the real clock's moments late at most, however loaded the machine.
    EXPECT_LE(ended, 2500ms);
    EXPECT_FALSE(port.IsOpen());
  }
}

}  // namespace
}  // namespace vobisk
