/*
 * Drives StartDirectUpload against a simulated device in its bootloader. A recording window logs
 * every progress, status and message change. The tests check the return value, the text on
 * standard output, the bytes the device accepted and the order of window calls. Each image is
 * written as hex text into a temporary folder. Upload captures stdout, times the run and checks
 * that both the port and the image file are closed afterwards. Device faults are set through
 * SimOptions: rejections, silence, stray bytes, late replies, hang-ups and a line that never goes
 * quiet.
 */
#include "transfer/packet_upload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "mkimage/mkimage.h"
#include "tests/support/child_process.h"
#include "tests/support/sim_port.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/transfer/recording_window.h"

namespace vobisk {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using test::SimPort;

// Status texts the window shows on success and when the device stops answering.
constexpr const char* kFinished = "Обновление завершено";
constexpr const char* kNotAnswering = "Устройство не отвечает";

class PacketUpload : public ::testing::Test {
 protected:
  // Writes the image as a firmware file and names it in the window's file field.
  void UseImage(const Bytes& bytes, const std::string& name = "image.fmw") {
    // Kept so that tests can compare it with the image the device accepted.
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
    // The capture exists for the whole call, so everything StartDirectUpload prints is caught
    // before the capture is destroyed.
    test::StdoutCapture capture;
    const auto start = std::chrono::steady_clock::now();
    const int result = StartDirectUpload(window, port);
    took = std::chrono::steady_clock::now() - start;
    trace = capture.Text();
    EXPECT_FALSE(port.IsOpen()) << "the port is closed on every way out";
    // Zero means no descriptor of this process still refers to the image file.
    EXPECT_EQ(test::OpenDescriptorsOf(file.string()), 0) << "so is the file";
    return result;
  }

  test::TempDir dir;
  TComPort port;
  test::RecordingWindow window;
  std::filesystem::path file;
  Bytes image;
  std::string trace;
  std::chrono::steady_clock::duration took{};
};

TEST_F(PacketUpload, SendsTheImageAndReportsSuccess) {
  // A port text of more than 11 characters and a file named in Cyrillic, relative to the
  // current directory.
  SimPort sim(test::Bootloader());
  // A symlink with a long name to the simulated slave, so the port text is longer than 11
  // characters.
  const std::filesystem::path long_port = dir / "usb-serial-adapter-port0";
  std::filesystem::create_symlink(sim->SlavePath(), long_port);
  UseImage(mkimage::MakeImage(100, 5, 7), "прошивка.fmw");
  test::ScopedCwd cwd(dir.path());
  window.file_text = "прошивка.fmw";
  window.port_text = long_port.string();

  test::StdoutCapture capture;
  EXPECT_EQ(StartDirectUpload(window, port), 0);
  // The trace puts a backslash, backslash, dot, backslash prefix in front of the port text as
  // given.
  const std::string device_path = "\\\\.\\" + long_port.string();
  EXPECT_EQ(capture.Text(), device_path + " opened.\n\rTransferring.. 100% done.  \nTarget updated successfully.\n");
  EXPECT_EQ(sim->AcceptedImage(), image);
  EXPECT_EQ(sim->PacketsReceived(), 5);
  // One position per packet, set before it goes out from the bytes acknowledged so far. 100 is
  // never set, and the bar returns to 0 before it is hidden.
  const std::vector<std::string> expected = {"visible 1",   "position 0",  "position 20",
                                             "position 40", "position 60", "position 80",
                                             "position 0",  "visible 0",   std::string("status ") + kFinished};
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
  // Integer division: 2*100/515 = 0 and 13*100/515 = 2. The last 0 is the reset before hiding.
  EXPECT_EQ(window.Positions(), (std::vector<int>{0, 0, 2, 0}));
  EXPECT_EQ(sim->AcceptedImage(), bytes);
}

TEST_F(PacketUpload, ThreeRejectionsAreResentAndEveryPacketHasFourTries) {
  sim::SimOptions options = test::Bootloader();
  // Two packets are each refused three times and so take four sends each; the remaining packet
  // takes one, giving 4+4+1.
  options.reject_times = {{1, 3}, {2, 3}};
  SimPort sim(options);
  UseImage(mkimage::MakeImage(64, 3, 3));
  EXPECT_EQ(Upload(sim), 0);
  EXPECT_EQ(sim->PacketsReceived(), 4 + 4 + 1);
  EXPECT_EQ(sim->AcceptedImage(), image);
  EXPECT_EQ(window.status, kFinished);
}

TEST_F(PacketUpload, FourthRejectionInARowEndsIt) {
  sim::SimOptions options = test::Bootloader();
  // The first packet is refused on all four tries, so the run ends there, with the status
  // untouched and the bar left visible.
  options.reject_all = true;
  SimPort sim(options);
  UseImage(mkimage::MakeImage(64, 3, 4));
  window.status = "earlier";
  EXPECT_EQ(Upload(sim), -1);
  EXPECT_EQ(sim->PacketsReceived(), 4);
  EXPECT_EQ(trace, sim.device_path() + " opened.\n\nCRC error. File damaged.\n");
  EXPECT_TRUE(window.progress_visible);  // left as it was
  EXPECT_EQ(window.status, "earlier");
}

TEST_F(PacketUpload, SilentDeviceEndsItAfterTheReplyTimeout) {
  sim::SimOptions options = test::Bootloader();
  // The device answers the first packet and then stays silent. The run ends after the reply
  // time-out, which the timing bounds put between 8 and 9.5 s.
  options.silent_after = 1;
  SimPort sim(options);
  UseImage(mkimage::MakeImage(64, 3, 5));
  EXPECT_EQ(Upload(sim), -1);
  EXPECT_GE(took, 8000ms);
  EXPECT_LT(took, 9500ms);
  EXPECT_EQ(sim->PacketsReceived(), 2);
  EXPECT_EQ(trace, sim.device_path() + " opened.\n\nFailed: Target is not responding.\n");
  EXPECT_FALSE(window.progress_visible);
  EXPECT_EQ(window.progress_position, 0);
  EXPECT_EQ(window.status, kNotAnswering);
}

TEST_F(PacketUpload, StrayBytesAreDrainedNotTakenForTheAnswer) {
  // After every answer the device sends an acknowledge byte too many. Taken for the answer to
  // the next packet, it would pass the rejected second packet as accepted.
  sim::SimOptions options = test::Bootloader();
  options.stray = {0x11, 0x11};
  // The second packet is refused once, so four packets plus one resend gives 5.
  options.reject_times = {{2, 1}};
  SimPort sim(options);
  UseImage(mkimage::MakeImage(200, 4, 6));
  EXPECT_EQ(Upload(sim), 0);
  EXPECT_EQ(sim->AcceptedImage(), image);
  EXPECT_EQ(sim->PacketsReceived(), 5);
}

TEST_F(PacketUpload, AnAnswerThatComesLateIsStillTaken) {
  sim::SimOptions options = test::Bootloader();
  // The answer arrives 300 ms late yet still within the reply time-out.
  options.reply_delay_ms = 300;
  SimPort sim(options);
  UseImage(mkimage::MakeImage(16, 2, 8));
  EXPECT_EQ(Upload(sim), 0);
  EXPECT_EQ(sim->AcceptedImage(), image);
}

TEST_F(PacketUpload, ZeroByteImageOpensAndClosesThePortAndSucceeds) {
  SimPort sim(test::Bootloader());
  // A text with no tokens is a zero-byte image: the port opens and closes, nothing is sent, and
  // the run reports success.
  UseFileText("  \r\n ; nothing here");
  EXPECT_EQ(Upload(sim), 0);
  EXPECT_TRUE(sim->Chunks().empty());
  EXPECT_EQ(trace, sim.device_path() + " opened.\n\rTransferring.. 100% done.  \nTarget updated successfully.\n");
  EXPECT_EQ(window.status, kFinished);
}

TEST_F(PacketUpload, MissingFileEndsItBeforeThePortIsOpened) {
  SimPort sim(test::Bootloader());
  // A missing file, a directory and an empty name are all reported as not found, before the port
  // is touched.
  for (const std::string& name : {(dir / "missing.fmw").string(), dir.path().string(), std::string()}) {
    SCOPED_TRACE(name);
    // Reset for each name. file is pointed at the missing path so that Upload's descriptor check
    // has a path to look at.
    window = {};
    file = dir / "missing.fmw";
    window.file_text = name;
    EXPECT_EQ(Upload(sim), -1);
    EXPECT_EQ(trace, "Error: File '" + name + "' not found.\n");
    EXPECT_EQ(window.messages, std::vector<std::string>{"Файл не найден"});
    EXPECT_EQ(window.log, (std::vector<std::string>{"visible 1", "message Файл не найден"}));
  }
}

TEST_F(PacketUpload, BusyOrMissingPortEndsItWithTheFileClosed) {
  SimPort sim(test::Bootloader());
  UseImage(mkimage::MakeImage(16, 2, 9));
  // Held by another copy of the program.
  test::HoldingChild other([&] {
    // Static so that the port object is not destroyed when the lambda returns.
    static TComPort held;
    return held.Open(sim.device_path().c_str(), 57600, 2000) ? 0 : 1;
  });
  ASSERT_TRUE(other.holding());
  // The box is modal: the file is still open while it shows, and closed after.
  int open_while_shown = -1;
  window.while_message_open = [&] { open_while_shown = test::OpenDescriptorsOf(file.string()); };
  EXPECT_EQ(Upload(sim), -1);
  EXPECT_EQ(trace, "Error: " + sim.device_path() + " in use or does not exist.\n");
  EXPECT_EQ(window.messages, std::vector<std::string>{"COM порт не доступен"});
  // The image file is still open while the message shows, and Upload's own check shows it closed
  // after.
  EXPECT_EQ(open_while_shown, 1);
  EXPECT_TRUE(sim->Chunks().empty());

  window = {};
  window.file_text = file.string();
  // With no com folder set, a COMn name is reported with the same prefix as a device path.
  window.port_text = "COM97";
  test::StdoutCapture capture;
  EXPECT_EQ(StartDirectUpload(window, port), -1);
  EXPECT_EQ(capture.Text(), "Error: \\\\.\\COM97 in use or does not exist.\n");
}

TEST_F(PacketUpload, DamagedImageSendsNothing) {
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimPort sim(test::Bootloader());
    window = {};
    window.status = "earlier";
    UseFileText(c.text);
    EXPECT_EQ(Upload(sim), -1);
    EXPECT_TRUE(sim->Chunks().empty()) << "not a byte on the line";
    EXPECT_EQ(trace,
              sim.device_path() + " opened.\nError: File '" + file.string() + "' is not a valid firmware image.\n");
    EXPECT_EQ(window.messages, std::vector<std::string>{"Файл прошивки повреждён"});
    EXPECT_EQ(window.status, "earlier");
    // The port was opened and the image refused before any byte was sent. The progress bar stays
    // visible and the status is unchanged.
    EXPECT_TRUE(window.progress_visible);
  }
}

TEST_F(PacketUpload, HangUpEndsItAtOnce) {
  struct Case {
    const char* what;
    int after, inside;
  };
  // -1 switches a hang-up point off: one case hangs up after the first answer, the other part-way
  // through the second packet.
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
    // A hang-up is noticed far sooner than the reply time-out.
    EXPECT_LT(took, 1500ms);
    EXPECT_EQ(trace, sim.device_path() + " opened.\n\nFailed: Target is not responding.\n");
    EXPECT_EQ(window.status, kNotAnswering);
  }
}

TEST_F(PacketUpload, ALineThatNeverGoesQuietDoesNotHangIt) {
  sim::SimOptions options = test::Bootloader();
  options.chatter = true;
  SimPort sim(options);
  UseImage(mkimage::MakeImage(16, 2, 11));
  EXPECT_EQ(Upload(sim), -1);
  // Each send's drain gives up after 8 s; where the chatter pauses for a moment a send goes out
  // and a chatter byte is taken for a rejection, so at most four sends of 8 s each.
  EXPECT_LT(took, 36s);
  EXPECT_TRUE(sim->AcceptedImage().empty());
}

}  // namespace
}  // namespace vobisk
