#include "ui/window_upload.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "mkimage/mkimage.h"
#include "protocol/device_protocol.h"
#include "serial/device_path.h"
#include "tests/support/child_process.h"
#include "tests/support/pty_pair.h"
#include "tests/support/sim_port.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/stepping_clock.h"
#include "tests/support/temp_dir.h"
#include "tests/transfer/recording_trace.h"
#include "tests/ui/recording_window.h"
#include "transfer/bootloader_entry.h"
#include "transfer/packet_upload.h"
#include "ui/trace_lines.h"
#include "ui/wait_processing_messages.h"

namespace vobisk {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using test::SimPort;

using Notices = std::vector<WindowNotice>;

class PacketUpload : public ::testing::Test {
 protected:
  // Writes the image as a firmware file and names it in the window's file field.
  void UseImage(const Bytes& bytes, const std::string& name = "image.fmw") {
    image = bytes;
    file = dir.Write(name, mkimage::ToHexText(bytes));
    window.file_text = file.string();
  }
  void UseFileText(const std::string& text) {
    file = dir.Write("image.fmw", text);
    window.file_text = file.string();
  }

  // StartDirectUpload against the device, with the trace and the time it took.
  int Upload(SimPort& sim) {
    window.port_text = sim.port_text();
    test::StdoutCapture capture;
    const auto start = std::chrono::steady_clock::now();
    const int result = StartDirectUpload(Run());
    took = std::chrono::steady_clock::now() - start;
    trace = capture.Text();
    EXPECT_FALSE(port.IsOpen()) << "the port is closed on every way out";
    EXPECT_EQ(test::OpenDescriptorsOf(file.string()), 0) << "so is the file";
    return result;
  }

  WindowRun Run() { return {window, trace_lines, port}; }

  test::TempDir dir;
  TComPort port;
  test::RecordingWindow window;
  TraceLines trace_lines;
  std::filesystem::path file;
  Bytes image;
  std::string trace;
  std::chrono::steady_clock::duration took{};
};

TEST_F(PacketUpload, SendsTheImageAndReportsSuccess) {
  // A port text of more than 11 characters and a file named in Cyrillic, relative to the
  // current directory.
  SimPort sim(test::Bootloader());
  const std::filesystem::path long_port = dir / "usb-serial-adapter-port0";
  std::filesystem::create_symlink(sim->SlavePath(), long_port);
  UseImage(mkimage::MakeImage(100, 5, 7), "прошивка.fmw");
  test::ScopedCwd cwd(dir.path());
  window.file_text = "прошивка.fmw";
  window.port_text = long_port.string();

  test::StdoutCapture capture;
  EXPECT_EQ(StartDirectUpload(Run()), 0);
  const std::string device_path = "\\\\.\\" + long_port.string();
  EXPECT_EQ(capture.Text(), device_path + " opened.\n\rTransferring.. 100% done.  \nTarget updated successfully.\n");
  EXPECT_EQ(sim->AcceptedImage(), image);
  EXPECT_EQ(sim->PacketsReceived(), 5);
  const std::vector<std::string> expected = {"visible 1",   "position 0",  "position 20",
                                             "position 40", "position 60", "position 80",
                                             "position 0",  "visible 0",   "notice update finished"};
  EXPECT_EQ(window.log, expected);
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(PacketUpload, ProgressIsAcknowledgedBytesOverImageSize) {
  // Packets of 2, 11 and 502 bytes: 0, then 2*100/515, then 13*100/515.
  Bytes bytes = {0x00, 0x00};
  const Bytes second = mkimage::MakeImage(9, 1, 1), third = mkimage::MakeImage(500, 1, 2);
  bytes.insert(bytes.end(), second.begin(), second.end());
  bytes.insert(bytes.end(), third.begin(), third.end());
  UseImage(bytes);
  SimPort sim(test::Bootloader());
  EXPECT_EQ(Upload(sim), 0);
  EXPECT_EQ(window.Positions(), (std::vector<int>{0, 0, 2, 0}));
  EXPECT_EQ(sim->AcceptedImage(), bytes);
}

TEST_F(PacketUpload, ThreeRejectionsAreResentAndEveryPacketHasFourTries) {
  sim::SimOptions options = test::Bootloader();
  options.reject_times = {{1, 3}, {2, 3}};
  SimPort sim(options);
  UseImage(mkimage::MakeImage(64, 3, 3));
  EXPECT_EQ(Upload(sim), 0);
  EXPECT_EQ(sim->PacketsReceived(), 4 + 4 + 1);
  EXPECT_EQ(sim->AcceptedImage(), image);
  EXPECT_EQ(window.notices, Notices{WindowNotice::kUpdateFinished});
}

TEST_F(PacketUpload, FourthRejectionInARowEndsIt) {
  sim::SimOptions options = test::Bootloader();
  options.reject_all = true;
  SimPort sim(options);
  UseImage(mkimage::MakeImage(64, 3, 4));
  EXPECT_EQ(Upload(sim), -1);
  EXPECT_EQ(sim->PacketsReceived(), 4);
  EXPECT_EQ(trace, sim.device_path() + " opened.\n\nCRC error. File damaged.\n");
  EXPECT_TRUE(window.progress_visible);  // left as it was
  EXPECT_TRUE(window.notices.empty()) << "the status line keeps its text";
}

TEST_F(PacketUpload, StrayBytesAreDrainedNotTakenForTheAnswer) {
  // After every answer the device sends an acknowledge byte too many. Taken for the answer to
  // the next packet, it would pass the rejected second packet as accepted.
  sim::SimOptions options = test::Bootloader();
  options.stray = {0x11, 0x11};
  options.reject_times = {{2, 1}};
  SimPort sim(options);
  UseImage(mkimage::MakeImage(200, 4, 6));
  EXPECT_EQ(Upload(sim), 0);
  EXPECT_EQ(sim->AcceptedImage(), image);
  EXPECT_EQ(sim->PacketsReceived(), 5);
}

TEST_F(PacketUpload, AnAnswerThatComesLateIsStillTaken) {
  sim::SimOptions options = test::Bootloader();
  options.reply_delay_ms = 300;
  SimPort sim(options);
  UseImage(mkimage::MakeImage(16, 2, 8));
  EXPECT_EQ(Upload(sim), 0);
  EXPECT_EQ(sim->AcceptedImage(), image);
}

TEST_F(PacketUpload, MissingFileEndsItBeforeThePortIsOpened) {
  SimPort sim(test::Bootloader());
  // Only a regular file is an image: a FIFO without a writer would block an open for ever.
  const std::string fifo = (dir / "pipe.fmw").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& name :
       {(dir / "missing.fmw").string(), dir.path().string(), std::string(), fifo, std::string("/dev/null")}) {
    SCOPED_TRACE(name);
    window = {};
    file = dir / "missing.fmw";
    window.file_text = name;
    EXPECT_EQ(Upload(sim), -1);
    EXPECT_EQ(trace, "Error: File '" + name + "' not found.\n");
    EXPECT_EQ(window.log, (std::vector<std::string>{"visible 1", "notice image not found"}));
  }
}

TEST_F(PacketUpload, NamesCannotForgeTraceLines) {
  // A name that carries line ends of its own prints them escaped; other bytes stay as they are.
  SimPort sim(test::Bootloader());
  const std::string name = "x.fmw'\nTarget updated successfully.\n\x01\t\x7F прошивка";
  window.file_text = (dir / name).string();
  file = dir / "unused";
  EXPECT_EQ(Upload(sim), -1);
  EXPECT_EQ(trace, "Error: File '" + dir.path().string() +
                       "/x.fmw'\\nTarget updated successfully.\\n\\x01\\t\\x7F прошивка' not found.\n");
}

TEST_F(PacketUpload, BusyOrMissingPortEndsItWithTheFileClosed) {
  SimPort sim(test::Bootloader());
  UseImage(mkimage::MakeImage(16, 2, 9));
  // Held by another copy of the program.
  test::PortHolder other(sim.device_path());
  ASSERT_TRUE(other.holding());
  // The box is modal: the file is still open while it shows, and closed after.
  int open_while_shown = -1;
  window.while_told = [&] { open_while_shown = test::OpenDescriptorsOf(file.string()); };
  EXPECT_EQ(Upload(sim), -1);
  EXPECT_EQ(trace, "Error: " + sim.device_path() + " in use or does not exist.\n");
  EXPECT_EQ(window.notices, Notices{WindowNotice::kPortNotAvailable});
  EXPECT_EQ(open_while_shown, 1);
  EXPECT_TRUE(sim->Chunks().empty());

  window = {};
  window.file_text = file.string();
  window.port_text = "COM97";
  test::StdoutCapture capture;
  EXPECT_EQ(StartDirectUpload(Run()), -1);
  EXPECT_EQ(capture.Text(), "Error: \\\\.\\COM97 in use or does not exist.\n");
}

TEST_F(PacketUpload, DamagedOrEmptyImageSendsNothing) {
  const std::string too_many = [] {
    std::string text;
    for (int i = 0; i < 262145; ++i) text += "00 ";
    return text;
  }();
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"more tokens than the image holds", too_many},
      {"a length that runs past the end", "00 02 AA BB 00 05 CC"},
      {"a lone length byte at the end", "00 01 AA 00"},
      // No packet at all is no firmware either: sending nothing is no success.
      {"an empty file", ""},
      {"white space only", "  \r\n\t "},
      {"no token before the first unusable character", "  \r\n ; nothing here"},
      {"a binary file", std::string("\x7F"
                                    "ELF\x02\x01\x01\0\0\0",
                                    10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimPort sim(test::Bootloader());
    window = {};
    UseFileText(c.text);
    EXPECT_EQ(Upload(sim), -1);
    EXPECT_TRUE(sim->Chunks().empty()) << "not a byte on the line";
    EXPECT_EQ(trace,
              sim.device_path() + " opened.\nError: File '" + file.string() + "' is not a valid firmware image.\n");
    EXPECT_EQ(window.notices, Notices{WindowNotice::kImageDamaged}) << "and the status line keeps its text";
    EXPECT_TRUE(window.progress_visible);
  }
}

TEST_F(PacketUpload, HangUpEndsItAtOnce) {
  struct Case {
    const char* what;
    int after, inside;
  };
  const Case cases[] = {{"after the first answer", 1, -1}, {"inside the second packet", -1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimOptions options = test::Bootloader();
    options.hangup_after = c.after;
    options.hangup_inside = c.inside;
    SimPort sim(options);
    window = {};
    UseImage(mkimage::MakeImage(1000, 4, 10));
    EXPECT_EQ(Upload(sim), -1);
    EXPECT_LT(took, 1500ms);
    EXPECT_EQ(trace, sim.device_path() + " opened.\n\nFailed: Target is not responding.\n");
    EXPECT_EQ(window.notices, Notices{WindowNotice::kDeviceNotAnswering});
  }
}

// The time-outs on a clock that moves on by a second at each reading: what they decide depends
// on the readings alone, not on how loaded the machine is.
class TimedUpload : public PacketUpload {
 protected:
  test::SteppingClock clock{1000ms};
  test::PtyPair line;  // the test is the device
  TComPort timed_port{PortWaits{&clock, nullptr}};
  test::RecordingWindow timed_window;

  // Uploads a two-packet image through the test's line; the fake time from the first packet's
  // send to the end of the transfer.
  UploadResult UploadOverTheLine(std::chrono::milliseconds& waited,
                                 const Bytes& bytes = mkimage::MakeImage(16, 2, 12)) {
    UseImage(bytes);
    const std::string device_path = DevicePathFor(line.slave_path());
    struct Timing final : test::RecordingTrace {
      const test::SteppingClock* clock;
      std::chrono::milliseconds sent{-1}, ended{-1};
      void PacketSending(const PacketProgress& p) override {
        if (p.offset == 0 && sent.count() < 0) sent = clock->Elapsed();
      }
      void TransferEnded(const UploadResult&) override { ended = clock->Elapsed(); }
    } timing;
    timing.clock = &clock;
    WindowUploadEvents events(timed_window, timing);
    const UploadResult result = UploadFirmware({events, timed_port, clock}, file.c_str(), device_path.c_str(), 57600);
    waited = timing.ended - timing.sent;
    EXPECT_FALSE(timed_port.IsOpen());
    return result;
  }
};

TEST_F(TimedUpload, SilentDeviceEndsItAfterTheReplyTimeout) {
  std::chrono::milliseconds waited{};
  const UploadResult result = UploadOverTheLine(waited);
  EXPECT_EQ(result.outcome, UploadOutcome::kNoAnswer);
  EXPECT_EQ(line.Receive(50ms), Bytes(image.begin(), image.begin() + 18)) << "the first packet, once";
  EXPECT_GE(waited, 8000ms);  // 4000 ms for the byte plus 4000 ms
  EXPECT_LT(waited, 12000ms);
  EXPECT_EQ(timed_window.notices, Notices{WindowNotice::kDeviceNotAnswering});
  EXPECT_FALSE(timed_window.progress_visible);
}

TEST_F(TimedUpload, ADeviceThatStopsTakingBytesCountsAsSilent) {
  // The largest packet to a device that reads nothing (a hung USB adapter): the write gives up
  // after 8 s without progress, and no answer is waited for on top.
  std::chrono::milliseconds waited{};
  const UploadResult result = UploadOverTheLine(waited, mkimage::MakeImage(65535, 1, 14));
  EXPECT_EQ(result.outcome, UploadOutcome::kNoAnswer);
  EXPECT_GE(waited, 8000ms);
  EXPECT_LT(waited, 16000ms) << "an answer to a packet that did not go out is not waited for";
  EXPECT_EQ(timed_window.notices, Notices{WindowNotice::kDeviceNotAnswering});
}

TEST_F(TimedUpload, ALineThatNeverGoesQuietEndsTheDrainAfterEightSeconds) {
  // More bytes waiting than any drain reads: the line never pauses for 2 ms.
  line.Send(Bytes(2048, 0x55));
  std::chrono::milliseconds waited{};
  const UploadResult result = UploadOverTheLine(waited);
  EXPECT_EQ(result.outcome, UploadOutcome::kNoAnswer);
  EXPECT_TRUE(line.Receive(50ms).empty()) << "nothing was sent";
  EXPECT_EQ(timed_window.notices, Notices{WindowNotice::kDeviceNotAnswering});
}

TEST_F(TimedUpload, AStopFromOutsideEndsAWaitAtOnce) {
  Interrupt interrupt;
  TComPort port_with_interrupt{PortWaits{nullptr, &interrupt}};
  UseImage(mkimage::MakeImage(16, 2, 13));
  std::thread stop([&] {
    std::this_thread::sleep_for(200ms);
    interrupt.Trigger();
  });
  const auto start = std::chrono::steady_clock::now();
  test::RecordingTrace quiet;
  WindowUploadEvents events(timed_window, quiet);
  const std::string device_path = DevicePathFor(line.slave_path());
  const UploadResult result = UploadFirmware({events, port_with_interrupt}, file.c_str(), device_path.c_str(), 57600);
  stop.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms) << "not the 8 s of a silent device";
  EXPECT_EQ(result.outcome, UploadOutcome::kInterrupted);
  EXPECT_FALSE(port_with_interrupt.IsOpen());
  EXPECT_TRUE(timed_window.notices.empty()) << "the window shows no failure of the device";
}

// A tick counter that runs with the real clock, and the window events a pause processes.
MessagePump RealTimePump(std::function<void()> events) {
  const auto origin = std::chrono::steady_clock::now();
  return {
      [origin] {
        return static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - origin).count());
      },
      std::move(events)};
}

// The window's pause: the tick counter read until the time has passed, events processed meanwhile.
Pause WindowPause(const MessagePump& pump) {
  return [&pump](std::uint32_t ms) { WaitProcessingMessages(ms, pump); };
}

Bytes Of(const auto& command) { return Bytes(command.begin(), command.end()); }

// The chunks the device received at the entry's rate.
std::vector<Bytes> EntryHeardBy(const sim::SimDevice& device) {
  std::vector<Bytes> heard;
  for (const sim::ReceivedChunk& chunk : device.Chunks())
    if (!chunk.noise && chunk.baud == protocol::kEntryBaud) heard.push_back(chunk.bytes);
  return heard;
}

// What a handler of the window that runs inside the first pause of an entry does.
TEST(BootloaderEntry, HandlersNestedInAPause) {
  struct Case {
    const char* what;
    bool image_exists;
    bool nested_entry;
    std::vector<Bytes> heard;
    std::vector<WindowNotice> notices;
    bool in_bootloader;
  };
  const Bytes step1 = Of(protocol::kEntryStep1), step2 = Of(protocol::kEntryStep2), step3 = Of(protocol::kEntryStep3);
  const Case cases[] = {
      // The upload finds the port held by the entry; the entry goes on.
      {"upload of an existing image", true, false, {step1, step2, step3}, {WindowNotice::kPortNotAvailable}, true},
      // The upload fails on the file first and closes the entry's port: nothing more is sent.
      {"upload of a missing image", false, false, {step1}, {WindowNotice::kImageNotFound}, false},
      // A second entry runs whole and closes the port; the outer one's last writes go nowhere.
      {"another entry", true, true, {step1, step1, step2, step3}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::filesystem::path image = dir.Write("image.fmw", mkimage::ToHexText(mkimage::MakeImage(8, 1, 1)));
    SimPort sim;
    TComPort port;
    test::RecordingWindow window;
    test::RecordingTrace trace;
    window.port_text = sim.port_text();
    window.file_text = c.image_exists ? image.string() : (dir / "missing.fmw").string();
    bool once = false;
    const auto begin = std::chrono::steady_clock::now();
    MessagePump pump;
    pump = RealTimePump([&] {
      // Well inside the pause, so that the device hears the first command on its own.
      if (once || std::chrono::steady_clock::now() - begin < 50ms) return;
      once = true;
      if (c.nested_entry)
        EnterBootloader(port, WindowPause(pump), PortName::Parse(sim.port_text()));
      else
        EXPECT_EQ(StartDirectUpload({window, trace, port}), -1);
    });
    test::StdoutCapture quiet;
    EXPECT_TRUE(EnterBootloader(port, WindowPause(pump), PortName::Parse(sim.port_text())).entered);
    EXPECT_FALSE(port.IsOpen());
    if (c.in_bootloader)
      sim->WaitUntil([](const sim::SimDevice& d) { return d.InBootloader(); }, 2s);
    else
      std::this_thread::sleep_for(100ms);
    EXPECT_EQ(EntryHeardBy(sim.device()), c.heard);
    EXPECT_EQ(window.notices, c.notices);
    EXPECT_EQ(sim->InBootloader(), c.in_bootloader);
  }
}

}  // namespace
}  // namespace vobisk
