// The window's behaviour, without a toolkit (FakeFormView), through whole update runs against the
// simulated device.
#include "ui/main_form.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "mkimage/mkimage.h"
#include "protocol/device_protocol.h"
#include "serial/device_path.h"
#include "tests/support/scoped_env.h"
#include "tests/support/ser2net_server.h"
#include "tests/support/sim_port.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/fake_form_view.h"

namespace vobisk {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Params = std::vector<std::string>;
using Texts = std::vector<std::string>;
using test::FakeFormView;
using test::SimPort;
using Clock = std::chrono::steady_clock;

const std::string kFinished = "Обновление завершено";

class MainForm : public ::testing::Test {
 protected:
  // A firmware file in the current folder, the one the window will find.
  void PutImage(const std::string& name = "demo.fmw") {
    image = mkimage::MakeImage(64, 4, 3);
    folder.Write(name, mkimage::ToHexText(image));
  }
  SimPort& Device(sim::SimOptions options = {}, int com = 1) {
    devices.push_back(std::make_unique<SimPort>(std::move(options), ports.path(), com));
    return *devices.back();
  }
  // Shows the window and lets its first activation run (a run under /run included).
  static void Show(FakeFormView& view) {
    view.Show();
    view.RunFor(100);
  }

  // Standard output holds the trace lines, and while it is caught also the test's own report of
  // a failure: hand that on.
  void TearDown() override {
    if (HasFailure()) std::fprintf(stderr, "%s", trace.Text().c_str());
  }

  test::TempDir ports;
  test::ScopedEnv com_dir{kComDirVariable, ports.path().string()};
  test::TempDir folder;
  test::ScopedCwd cwd{folder.path()};
  test::StdoutCapture trace;
  std::vector<std::unique_ptr<SimPort>> devices;
  Bytes image;
};

// When the device first heard bytes at a speed, and when it last did.
struct Span {
  std::optional<Clock::time_point> first, last;
};
Span HeardAt(const sim::SimDevice& device, std::uint32_t baud) {
  Span span;
  for (const sim::ReceivedChunk& chunk : device.Chunks()) {
    if (chunk.noise || chunk.baud != baud) continue;
    if (!span.first) span.first = chunk.at;
    span.last = chunk.at;
  }
  return span;
}

TEST_F(MainForm, StateAtCreationAndTheFirstActivation) {
  PutImage();
  SimPort& sim = Device();
  FakeFormView view;
  EXPECT_FALSE(view.form().UploadDelayTimer.Enabled()) << "created on, stopped by FormCreate";
  EXPECT_EQ(view.form().UploadDelayTimer.Interval(), 1000);
  ASSERT_NE(view.form().ComPort, nullptr);
  EXPECT_FALSE(view.form().ComPort->IsOpen());
  EXPECT_TRUE(view.caption.empty()) << "the layout's own caption stands until the first activation";

  Show(view);
  EXPECT_EQ(view.ports, Texts{"COM1"});
  EXPECT_EQ(view.port_text, "COM1");
  EXPECT_EQ(view.file_text, "demo.fmw");
  EXPECT_EQ(view.caption, "Обновление ПО - demo.fmw");
  view.RunFor(300);
  EXPECT_TRUE(sim->Chunks().empty()) << "no /run: nothing starts";
  EXPECT_TRUE(view.messages.empty());
}

TEST_F(MainForm, StartEntersTheBootloaderWaitsASecondAndUploads) {
  PutImage();
  SimPort& sim = Device();  // running its normal firmware
  FakeFormView view;
  Show(view);
  view.status = "old";

  view.form().BT_StartUpdateClick();  // returns after the entry
  EXPECT_TRUE(view.status.empty());
  EXPECT_TRUE(view.progress_visible);
  EXPECT_TRUE(view.form().UploadDelayTimer.Enabled());
  EXPECT_FALSE(view.form().ComPort->IsOpen());

  ASSERT_TRUE(view.RunUntil([&] { return view.status == kFinished; }, 5000));
  EXPECT_EQ(sim->AcceptedImage(), image);
  const Span entry = HeardAt(sim.device(), protocol::kEntryBaud);
  const Span upload = HeardAt(sim.device(), protocol::kUploadBaud);
  ASSERT_TRUE(entry.last && upload.first);
  EXPECT_GE(*upload.first - *entry.last, 980ms);  // the device hears the last command a little late
  EXPECT_FALSE(view.form().UploadDelayTimer.Enabled());
  EXPECT_FALSE(view.progress_visible);
  EXPECT_FALSE(view.closed) << "no /close";
}

TEST_F(MainForm, ManualBootloaderStartUploadsAtOnceAndNeverCloses) {
  PutImage();
  SimPort& sim = Device(test::Bootloader());
  FakeFormView view({"vobisk-update", "/run", "/close"});
  view.direct_upload = true;
  Show(view);  // /run presses Start at the first activation
  ASSERT_TRUE(view.RunUntil([&] { return view.status == kFinished; }, 3000));
  EXPECT_EQ(sim->AcceptedImage(), image);
  EXPECT_FALSE(HeardAt(sim.device(), protocol::kEntryBaud).first);  // no entry commands
  EXPECT_FALSE(view.form().UploadDelayTimer.Enabled());
  view.RunFor(1200);
  EXPECT_FALSE(view.closed);
}

TEST_F(MainForm, CloseSwitchEndsTheProgramAfterASuccessfulUploadAndOnlyThen) {
  PutImage();
  {
    SimPort& sim = Device();
    FakeFormView view({"vobisk-update", "anything", "/close"});  // a run started by hand
    Show(view);
    view.form().BT_StartUpdateClick();
    ASSERT_TRUE(view.RunUntil([&] { return view.closed; }, 5000));
    EXPECT_EQ(sim->AcceptedImage(), image);
  }
  devices.clear();
  sim::SimOptions rejecting;
  rejecting.reject_all = true;
  SimPort& sim = Device(rejecting);
  FakeFormView view({"vobisk-update", "/run", "/close"});
  Show(view);
  ASSERT_TRUE(view.RunUntil([&] { return sim->PacketsReceived() == 4; }, 5000));
  view.RunFor(500);
  EXPECT_FALSE(view.closed) << "a failed upload never closes the window";
  EXPECT_NE(trace.Text().find("\nCRC error. File damaged.\n"), std::string::npos);
  EXPECT_EQ(sim->PacketsReceived(), 4);  // and no second run
}

// Each way an upload on the direct path ends shows the window's own words, in a message box or in
// the status line, and the progress bar as the way out leaves it.
TEST_F(MainForm, EachFailureShowsItsTextWhereItBelongs) {
  struct Case {
    const char* what;
    const char* file_text;  // empty: a good image
    bool device;
    sim::SimOptions options;
    Texts boxes;
    std::string status;
    bool bar_visible;
  };
  sim::SimOptions silent = test::Bootloader();
  silent.silent_after = 0;
  const Case cases[] = {
      {"missing image", "missing.fmw", true, test::Bootloader(), {"Файл не найден"}, "", true},
      {"damaged image", "00 05 AA", true, test::Bootloader(), {"Файл прошивки повреждён"}, "", true},
      {"no port", "", false, {}, {"COM порт не доступен"}, "", true},
      {"silent device", "", true, silent, {}, "Устройство не отвечает", false},
      {"updated", "", true, test::Bootloader(), {}, kFinished, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    devices.clear();
    PutImage();
    if (std::string_view(c.file_text) == "00 05 AA") folder.Write("demo.fmw", c.file_text);
    if (c.device) Device(c.options);
    FakeFormView view;
    Show(view);
    if (std::string_view(c.file_text) == "missing.fmw") view.file_text = c.file_text;
    view.port_text = "COM1";
    view.direct_upload = true;
    view.form().BT_StartUpdateClick();  // the direct path returns after the upload
    EXPECT_EQ(view.messages, c.boxes);
    EXPECT_EQ(view.status, c.status);
    EXPECT_EQ(view.progress_visible, c.bar_visible);
  }
}

TEST_F(MainForm, APortOnAnotherMachineTypedIntoThePortBox) {
  // /run finds no port and says so; the user types the address of a port that ser2net serves and
  // presses Start: entry, delay and upload go over the network, and /close ends it.
  PutImage();
  SimPort device{sim::SimOptions{}};  // running its normal firmware, on no COM name
  const test::Ser2net server(device->SlavePath());
  ASSERT_TRUE(server.listening());
  FakeFormView view({"vobisk-update", "/run", "/close"});
  Show(view);
  EXPECT_EQ(view.messages, Texts{"И где же наш COM портик?"});
  view.port_text = server.port_text();
  view.form().BT_StartUpdateClick();
  ASSERT_TRUE(view.RunUntil([&] { return view.closed; }, 10000));
  EXPECT_EQ(device->AcceptedImage(), image);
  EXPECT_EQ(device->NoiseBytes(), 0u);
  EXPECT_EQ(trace.Text().rfind("\\\\.\\" + server.port_text() + " opened.\n", 0), 0u) << trace.Text();
}

TEST_F(MainForm, StartWhileADelayIsPendingKeepsItsDeadline) {
  PutImage();
  SimPort& sim = Device();
  FakeFormView view;
  Show(view);
  view.form().BT_StartUpdateClick();
  const Clock::time_point first_entry_done = Clock::now();
  view.RunFor(400);
  view.form().BT_StartUpdateClick();  // a second entry, ~700 ms after the first
  ASSERT_TRUE(view.RunUntil([&] { return view.status == kFinished; }, 5000));
  const Span upload = HeardAt(sim.device(), protocol::kUploadBaud);
  ASSERT_TRUE(upload.first);
  EXPECT_LT(*upload.first - first_entry_done, 1700ms);  // not 1000 ms after the second entry (~2000)
  EXPECT_EQ(sim->AcceptedImage(), image);
}

TEST_F(MainForm, StartDuringAPauseOfTheEntryRunsItAgainNestedAndOneUploadFollows) {
  PutImage();
  SimPort& sim = Device();
  FakeFormView view;
  Show(view);
  // The second press lands inside the first entry's first pause.
  view.UserAt(0ms, [&] { view.form().BT_StartUpdateClick(); });
  view.UserAt(60ms, [&] { view.form().BT_StartUpdateClick(); });
  ASSERT_TRUE(view.RunUntil([&] { return view.status == kFinished; }, 5000));
  view.RunFor(1500);
  std::vector<Bytes> entry;
  for (const sim::ReceivedChunk& chunk : sim->Chunks())
    if (!chunk.noise && chunk.baud == protocol::kEntryBaud) entry.push_back(chunk.bytes);
  const auto bytes = [](const auto& command) { return Bytes(command.begin(), command.end()); };
  // The outer entry's remaining commands go nowhere: the nested one has closed the port.
  EXPECT_EQ(entry, (std::vector<Bytes>{bytes(protocol::kEntryStep1), bytes(protocol::kEntryStep1),
                                       bytes(protocol::kEntryStep2), bytes(protocol::kEntryStep3)}));
  EXPECT_EQ(sim->AcceptedImage(), image);
  EXPECT_EQ(sim->PacketsReceived(), 4) << "one upload";
}

TEST_F(MainForm, ADeadlineInsideASecondEntryFailsThatUploadAndASecondOneFollows) {
  PutImage();
  SimPort& sim = Device();
  FakeFormView view;
  Show(view);
  view.form().BT_StartUpdateClick();
  // Start again shortly before the delay runs out: the deadline falls inside the new entry's first
  // 150 ms pause, the upload runs nested there and finds the port held by the entry.
  ASSERT_TRUE(view.RunUntil([&] { return view.TimerRemainingMs() <= 100; }, 2000));
  view.form().BT_StartUpdateClick();
  EXPECT_EQ(view.messages, Texts{"COM порт не доступен"});
  EXPECT_TRUE(view.form().UploadDelayTimer.Enabled()) << "switched on again by the second entry";
  ASSERT_TRUE(view.RunUntil([&] { return view.status == kFinished; }, 5000));
  EXPECT_EQ(sim->AcceptedImage(), image);
  EXPECT_EQ(trace.Text().rfind("Error: \\\\.\\COM1 in use or does not exist.\n", 0), 0u) << trace.Text();
}

TEST_F(MainForm, TheDirectPathWhileADelayIsPendingUploadsAtOnceAndThePendingDelayFollows) {
  PutImage();
  sim::SimOptions paced;
  paced.throttle = true;  // the direct upload outlasts the pending delay
  SimPort& sim = Device(paced);
  image = mkimage::MakeImage(1024, 8, 4);  // about 1.5 s at 57600 baud
  folder.Write("demo.fmw", mkimage::ToHexText(image));
  FakeFormView view;
  Show(view);
  view.form().BT_StartUpdateClick();  // entry; the delay is armed
  view.direct_upload = true;
  view.form().BT_StartUpdateClick();  // uploads at once, the delay's tick waits
  EXPECT_EQ(sim->PacketsReceived(), 8);
  EXPECT_EQ(view.status, kFinished);
  ASSERT_TRUE(view.RunUntil([&] { return sim->PacketsReceived() == 16; }, 5000)) << "the pending delay's upload";
  EXPECT_EQ(view.status, kFinished);
}

TEST_F(MainForm, DuringATransferCloseRequestsAndActivationsWaitForItsEnd) {
  PutImage();
  sim::SimOptions paced;
  paced.throttle = true;
  paced.start_in_bootloader = true;
  SimPort& sim = Device(paced);
  image = mkimage::MakeImage(1024, 6, 5);  // about 1.1 s
  folder.Write("demo.fmw", mkimage::ToHexText(image));
  FakeFormView view;
  view.direct_upload = true;
  Show(view);
  // The window system's events still come during the transfer.
  int ports_listed_during = -1;
  bool closed_during = true;
  view.SystemAt(300ms, [&] {
    view.form().Deactivated(false);  // the user goes to another program and comes back
    view.form().Activated();
  });
  view.SystemAt(500ms, [&] {
    view.PressCloseBox();
    ports_listed_during = view.PortCount();
    closed_during = view.closed;
  });
  view.form().BT_StartUpdateClick();  // returns when the transfer is over
  EXPECT_EQ(sim->AcceptedImage(), image) << "the transfer ran to its end";
  EXPECT_FALSE(closed_during) << "the close request waited";
  EXPECT_EQ(ports_listed_during, 1) << "no rescan (FormActivate) during the transfer";
  ASSERT_TRUE(view.RunUntil([&] { return view.closed; }, 2000)) << "closed after it";
}

TEST_F(MainForm, AFileNamedInWindows1251IsShownReadablyAndUploaded) {
  PutImage("\xEF\xF0\xEE\xF8\xE8\xE2\xEA\xE0.fmw");  // "прошивка.fmw" as Windows writes it
  SimPort& sim = Device(test::Bootloader());
  FakeFormView view;
  view.direct_upload = true;
  Show(view);
  EXPECT_EQ(view.file_text, "прошивка.fmw");
  EXPECT_EQ(view.caption, "Обновление ПО - прошивка.fmw");
  view.form().BT_StartUpdateClick();
  ASSERT_TRUE(view.RunUntil([&] { return view.status == kFinished; }, 3000));
  EXPECT_EQ(sim->AcceptedImage(), image);
}

TEST_F(MainForm, RunStartsAtTheFirstShowingWithTheSelectedPortAndTheFoundFile) {
  PutImage("first.fmw");
  SimPort& com3 = Device({}, 3);
  SimPort& com7 = Device({}, 7);
  FakeFormView view({"vobisk-update", "/run"});
  view.Show();
  ASSERT_TRUE(view.RunUntil([&] { return view.status == kFinished; }, 5000));
  EXPECT_EQ(view.port_text, "COM3");
  EXPECT_EQ(com3->AcceptedImage(), image);
  EXPECT_TRUE(com7->Chunks().empty());
}

TEST_F(MainForm, OnlyRunAtTheFirstPositionStartsARunAtActivation) {
  PutImage();
  struct Case {
    Params parameters;
    bool starts;
  };
  const Case cases[] = {
      {{"vobisk-update", "/run"}, true},
      {{"vobisk-update", "/close", "/run"}, false},
      {{"vobisk-update", "/RUN"}, false},
      {{"vobisk-update", "\"/run\""}, false},  // quotes are the shell's business on Linux
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters.back());
    SimPort& sim = Device(test::Bootloader());
    FakeFormView view(c.parameters);
    view.direct_upload = true;
    Show(view);
    view.RunUntil([&] { return !sim->Chunks().empty(); }, 500);
    EXPECT_EQ(!sim->Chunks().empty(), c.starts);
    devices.clear();
  }
}

TEST_F(MainForm, ALastingFailureUnderRunIsNotRepeated) {
  PutImage();
  FakeFormView view({"vobisk-update", "/run"});  // and no port at all
  Show(view);
  view.RunFor(1500);
  EXPECT_EQ(view.messages, Texts{"И где же наш COM портик?"});
  EXPECT_TRUE(view.status.empty());

  // The window getting the focus back from its own box is no new activation...
  view.form().Activated();
  view.RunFor(300);
  EXPECT_EQ(view.messages.size(), 1u);
  // ...coming back from another program is: another run, another box.
  view.form().Deactivated(false);
  view.form().Activated();
  view.RunFor(500);
  EXPECT_EQ(view.messages.size(), 2u);
}

TEST_F(MainForm, ScanReplacesTheChoiceWithTheLowestPortAndKeepsTypedTextWhenNoneIsFound) {
  FakeFormView view;
  view.port_text = "ttyUSB0";
  view.form().ScanComPorts();
  EXPECT_TRUE(view.ports.empty());
  EXPECT_EQ(view.port_text, "ttyUSB0");

  Device({}, 6);
  Device({}, 2);
  view.port_text = "COM6";
  view.form().ScanComPorts();
  EXPECT_EQ(view.ports, (Texts{"COM2", "COM6"}));
  EXPECT_EQ(view.port_text, "COM2");
  EXPECT_FALSE(view.form().ComPort->IsOpen());
}

TEST_F(MainForm, DropDownScansOnlyAnEmptyList) {
  FakeFormView view;
  Show(view);  // nothing attached yet: the list stays empty
  ASSERT_TRUE(view.ports.empty());
  Device({}, 4);
  view.form().CB_ComPotrDropDown();
  EXPECT_EQ(view.ports, Texts{"COM4"});
  Device({}, 2);  // attached after the last scan
  view.form().CB_ComPotrDropDown();
  EXPECT_EQ(view.ports, Texts{"COM4"});
  EXPECT_EQ(view.port_text, "COM4");
}

TEST_F(MainForm, StartWithAnEmptyListScansFirstThenTakesTheBoxText) {
  PutImage();
  FakeFormView view;
  Show(view);
  view.port_text = "COM9";
  view.status = "old";
  view.form().BT_StartUpdateClick();
  EXPECT_EQ(view.messages, Texts{"И где же наш COM портик?"});
  EXPECT_TRUE(view.status.empty());
  EXPECT_FALSE(view.form().UploadDelayTimer.Enabled());

  SimPort& sim = Device();
  view.form().BT_StartUpdateClick();  // the list is still empty: scans, finds COM1
  EXPECT_EQ(view.port_text, "COM1");
  ASSERT_TRUE(view.RunUntil([&] { return view.status == kFinished; }, 5000));
  EXPECT_EQ(sim->AcceptedImage(), image);
}

TEST_F(MainForm, ExitDuringTheEntryEndsTheProgramWithoutUpload) {
  PutImage();
  SimPort& sim = Device();
  FakeFormView view;
  Show(view);
  // Start from the main loop; Exit is pressed during the entry's first pause.
  view.UserAt(0ms, [&] { view.form().BT_StartUpdateClick(); });
  view.UserAt(80ms, [&] { view.form().BT_ExitClick(); });
  view.RunUntilClosed(3000);  // the loop ends once the handler is back in it
  EXPECT_TRUE(view.closed);
  EXPECT_TRUE(view.form().UploadDelayTimer.Enabled());  // the delay was switched on all the same
  EXPECT_TRUE(sim->WaitUntil([](const sim::SimDevice& d) { return d.InBootloader(); }, 1s));
  std::this_thread::sleep_for(1300ms);  // the program has ended: no event runs any more
  EXPECT_EQ(sim->PacketsReceived(), 0);
}

TEST_F(MainForm, TheFileDialogOpensInTheProgramsFolderAndACancelChangesNothing) {
  FakeFormView view;
  Show(view);
  view.file_to_choose = ChosenFile{"/fw/dev.fmw", "/fw/dev.fmw"};
  view.form().E_Firmeware_filenameClick();
  EXPECT_EQ(view.dialog_folder, "/opt/vobisk");
  EXPECT_EQ(view.file_text, "/fw/dev.fmw");
  EXPECT_EQ(view.caption, "Обновление ПО - dev.fmw");
  view.file_to_choose.reset();
  view.form().E_Firmeware_filenameClick();
  EXPECT_EQ(view.file_text, "/fw/dev.fmw");
  EXPECT_EQ(view.caption, "Обновление ПО - dev.fmw");
}

// Switching the delay timer on while it is on, or setting the interval it has, keeps its deadline;
// another interval starts a new countdown.
TEST(UploadDelayTimer, SwitchingOnAgainOrTheSameIntervalKeepsTheDeadline) {
  FakeFormView view;
  TTimer& timer = view.form().UploadDelayTimer;
  timer.SetInterval(1000);
  timer.SetEnabled(true);
  view.RunFor(600);
  timer.SetEnabled(true);
  timer.SetInterval(1000);
  EXPECT_LE(view.TimerRemainingMs(), 400);
  timer.SetInterval(900);
  EXPECT_GT(view.TimerRemainingMs(), 400);
  timer.SetEnabled(false);
  EXPECT_EQ(view.TimerRemainingMs(), -1);
}

}  // namespace
}  // namespace vobisk
