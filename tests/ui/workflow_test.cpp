// The update run through the window, offscreen, against the simulated device.
#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>
#include <QTimer>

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
#include "tests/ui/modal_closer.h"
#include "ui/main_form.h"

namespace vobisk {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Params = std::vector<std::string>;
using test::RunEventsFor;
using test::RunEventsUntil;
using test::SimPort;
using Clock = std::chrono::steady_clock;

QString U(const char* utf8) { return QString::fromUtf8(utf8); }
const QString kFinished = U("Обновление завершено");

class Workflow : public ::testing::Test {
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
  void Show(TForm1& form) {
    form.show();
    RunEventsFor(100);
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
  test::ModalCloser user;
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

TEST_F(Workflow, ActivationFillsPortAndFileAndStartsNothing) {
  PutImage();
  SimPort& sim = Device();
  TForm1 form;
  Show(form);
  EXPECT_EQ(form.CB_ComPotr->count(), 1);
  EXPECT_EQ(form.CB_ComPotr->currentText(), "COM1");
  EXPECT_EQ(form.E_Firmeware_filename->text(), "demo.fmw");
  EXPECT_EQ(form.windowTitle(), U("Обновление ПО - demo.fmw"));
  RunEventsFor(300);
  EXPECT_TRUE(sim->Chunks().empty());
  EXPECT_TRUE(user.texts.isEmpty());
}

TEST_F(Workflow, StartEntersTheBootloaderWaitsASecondAndUploads) {
  PutImage();
  SimPort& sim = Device();  // running its normal firmware
  TForm1 form;
  Show(form);
  form.Panel_Info->setText("old");

  QTest::mouseClick(form.BT_StartUpdate, Qt::LeftButton);  // returns after the entry
  EXPECT_TRUE(form.Panel_Info->text().isEmpty());
  EXPECT_TRUE(form.PB_UploadStatus->isVisible());
  EXPECT_TRUE(form.UploadDelayTimer->Enabled());
  EXPECT_FALSE(form.ComPort->IsOpen());

  ASSERT_TRUE(RunEventsUntil([&] { return form.Panel_Info->text() == kFinished; }, 5000));
  EXPECT_EQ(sim->AcceptedImage(), image);
  const Span entry = HeardAt(sim.device(), protocol::kEntryBaud);
  const Span upload = HeardAt(sim.device(), protocol::kUploadBaud);
  ASSERT_TRUE(entry.last && upload.first);
  EXPECT_GE(*upload.first - *entry.last, 980ms);  // the device hears the last command a little late
  EXPECT_LT(*upload.first - *entry.last, 1600ms);
  EXPECT_FALSE(form.UploadDelayTimer->Enabled());
  EXPECT_FALSE(form.PB_UploadStatus->isVisible());
  EXPECT_TRUE(form.isVisible());  // no /close
}

TEST_F(Workflow, ManualBootloaderStartUploadsAtOnceAndNeverCloses) {
  PutImage();
  SimPort& sim = Device(test::Bootloader());
  TForm1 form({"vobisk-update", "/run", "/close"});
  form.CB_DirectUpload->setChecked(true);
  Show(form);  // /run presses Start at the first activation
  ASSERT_TRUE(RunEventsUntil([&] { return form.Panel_Info->text() == kFinished; }, 3000));
  EXPECT_EQ(sim->AcceptedImage(), image);
  EXPECT_FALSE(HeardAt(sim.device(), protocol::kEntryBaud).first);  // no entry commands
  EXPECT_FALSE(form.UploadDelayTimer->Enabled());
  RunEventsFor(1200);
  EXPECT_TRUE(form.isVisible());
}

TEST_F(Workflow, CloseSwitchEndsTheProgramAfterASuccessfulUpload) {
  PutImage();
  SimPort& sim = Device();
  TForm1 form({"vobisk-update", "anything", "/close"});  // a run started by hand
  Show(form);
  QTest::mouseClick(form.BT_StartUpdate, Qt::LeftButton);
  ASSERT_TRUE(RunEventsUntil([&] { return !form.isVisible(); }, 5000));
  EXPECT_EQ(sim->AcceptedImage(), image);
}

TEST_F(Workflow, FailedUploadNeverClosesTheWindow) {
  PutImage();
  sim::SimOptions rejecting;
  rejecting.reject_all = true;
  SimPort& sim = Device(rejecting);
  TForm1 form({"vobisk-update", "/run", "/close"});
  Show(form);
  ASSERT_TRUE(RunEventsUntil([&] { return sim->PacketsReceived() == 4; }, 5000));
  RunEventsFor(500);
  EXPECT_TRUE(form.isVisible());
  EXPECT_NE(trace.Text().find("\nCRC error. File damaged.\n"), std::string::npos);
  EXPECT_EQ(sim->PacketsReceived(), 4);  // and no second run
}

// Each way an upload on the direct path ends shows the window's own words, in a message box or in
// the status line, and the progress bar as the way out leaves it.
TEST_F(Workflow, EachFailureShowsItsTextWhereItBelongs) {
  struct Case {
    const char* what;
    const char* file_text;  // empty: a good image
    bool device;
    sim::SimOptions options;
    QStringList boxes;
    QString status;
    bool bar_visible;
  };
  sim::SimOptions silent = test::Bootloader();
  silent.silent_after = 0;
  const Case cases[] = {
      {"missing image", "missing.fmw", true, test::Bootloader(), {U("Файл не найден")}, "", true},
      {"damaged image", "00 05 AA", true, test::Bootloader(), {U("Файл прошивки повреждён")}, "", true},
      {"no port", "", false, {}, {U("COM порт не доступен")}, "", true},
      {"silent device", "", true, silent, {}, U("Устройство не отвечает"), false},
      {"updated", "", true, test::Bootloader(), {}, kFinished, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    devices.clear();
    user.texts.clear();
    PutImage();
    if (std::string_view(c.file_text) == "00 05 AA") folder.Write("demo.fmw", c.file_text);
    if (c.device) Device(c.options);
    TForm1 form;
    Show(form);
    if (std::string_view(c.file_text) == "missing.fmw") form.E_Firmeware_filename->setText(c.file_text);
    form.CB_ComPotr->setEditText("COM1");
    form.CB_DirectUpload->setChecked(true);
    form.Panel_Info->setText("");
    QTest::mouseClick(form.BT_StartUpdate, Qt::LeftButton);  // the direct path returns after the upload
    EXPECT_EQ(user.texts, c.boxes);
    EXPECT_EQ(form.Panel_Info->text(), c.status);
    EXPECT_EQ(form.PB_UploadStatus->isVisible(), c.bar_visible);
  }
}
TEST_F(Workflow, APortOnAnotherMachineTypedIntoThePortBox) {
  // /run finds no port and says so; the user types the address of a port that ser2net serves and
  // presses Start: entry, delay and upload go over the network, and /close ends it.
  PutImage();
  SimPort device{sim::SimOptions{}};  // running its normal firmware, on no COM name
  const test::Ser2net server(device->SlavePath());
  ASSERT_TRUE(server.listening());
  TForm1 form({"vobisk-update", "/run", "/close"});
  Show(form);
  EXPECT_EQ(user.texts, QStringList{U("И где же наш COM портик?")});
  form.CB_ComPotr->setFocus();
  QTest::keyClicks(form.CB_ComPotr->lineEdit(), QString::fromStdString(server.port_text()));
  QTest::mouseClick(form.BT_StartUpdate, Qt::LeftButton);
  ASSERT_TRUE(RunEventsUntil([&] { return !form.isVisible(); }, 10000));
  EXPECT_EQ(device->AcceptedImage(), image);
  EXPECT_EQ(device->NoiseBytes(), 0u);
  EXPECT_EQ(trace.Text().rfind("\\\\.\\" + server.port_text() + " opened.\n", 0), 0u) << trace.Text();
}

TEST_F(Workflow, StartWhileADelayIsPendingKeepsItsDeadline) {
  PutImage();
  SimPort& sim = Device();
  TForm1 form;
  Show(form);
  QTest::mouseClick(form.BT_StartUpdate, Qt::LeftButton);
  const Clock::time_point first_entry_done = Clock::now();
  RunEventsFor(400);
  QTest::mouseClick(form.BT_StartUpdate, Qt::LeftButton);  // a second entry, ~700 ms after the first
  ASSERT_TRUE(RunEventsUntil([&] { return form.Panel_Info->text() == kFinished; }, 5000));
  const Span upload = HeardAt(sim.device(), protocol::kUploadBaud);
  ASSERT_TRUE(upload.first);
  EXPECT_LT(*upload.first - first_entry_done, 1700ms);  // not 1000 ms after the second entry (~2000)
  EXPECT_EQ(sim->AcceptedImage(), image);
}

TEST_F(Workflow, StartDuringAPauseOfTheEntryRunsItAgainNestedAndOneUploadFollows) {
  PutImage();
  SimPort& sim = Device();
  TForm1 form;
  Show(form);
  // The second press lands inside the first entry's first pause.
  QTimer::singleShot(0, &form, [&] { QTest::mouseClick(form.BT_StartUpdate, Qt::LeftButton); });
  QTimer::singleShot(60, &form, [&] { QTest::mouseClick(form.BT_StartUpdate, Qt::LeftButton); });
  ASSERT_TRUE(RunEventsUntil([&] { return form.Panel_Info->text() == kFinished; }, 5000));
  RunEventsFor(1500);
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

TEST_F(Workflow, ADeadlineInsideASecondEntryFailsThatUploadAndASecondOneFollows) {
  PutImage();
  SimPort& sim = Device();
  TForm1 form;
  Show(form);
  QTest::mouseClick(form.BT_StartUpdate, Qt::LeftButton);
  // Start again shortly before the delay runs out: the deadline falls inside the new entry's first
  // 150 ms pause, the upload runs nested there and finds the port held by the entry.
  ASSERT_TRUE(RunEventsUntil([&] { return form.UploadDelayTimer->RemainingMs() <= 100; }, 2000));
  QTest::mouseClick(form.BT_StartUpdate, Qt::LeftButton);
  EXPECT_EQ(user.texts, QStringList{U("COM порт не доступен")});
  EXPECT_TRUE(form.UploadDelayTimer->Enabled()) << "switched on again by the second entry";
  ASSERT_TRUE(RunEventsUntil([&] { return form.Panel_Info->text() == kFinished; }, 5000));
  EXPECT_EQ(sim->AcceptedImage(), image);
  const std::string lines = trace.Text();
  EXPECT_EQ(lines.rfind("Error: \\\\.\\COM1 in use or does not exist.\n", 0), 0u) << lines;
}

TEST_F(Workflow, TheDirectPathWhileADelayIsPendingUploadsAtOnceAndThePendingDelayFollows) {
  PutImage();
  sim::SimOptions paced;
  paced.throttle = true;  // the direct upload outlasts the pending delay
  SimPort& sim = Device(paced);
  image = mkimage::MakeImage(1024, 8, 4);  // about 1.5 s at 57600 baud
  folder.Write("demo.fmw", mkimage::ToHexText(image));
  TForm1 form;
  Show(form);
  QTest::mouseClick(form.BT_StartUpdate, Qt::LeftButton);  // entry; the delay is armed
  form.CB_DirectUpload->setChecked(true);
  QTest::mouseClick(form.BT_StartUpdate, Qt::LeftButton);  // uploads at once, the delay's tick waits
  EXPECT_EQ(sim->PacketsReceived(), 8);
  EXPECT_EQ(form.Panel_Info->text(), kFinished);
  ASSERT_TRUE(RunEventsUntil([&] { return sim->PacketsReceived() == 16; }, 5000)) << "the pending delay's upload";
  EXPECT_EQ(form.Panel_Info->text(), kFinished);
}

TEST_F(Workflow, DuringATransferCloseRequestsAndActivationsWaitForItsEnd) {
  PutImage();
  sim::SimOptions paced;
  paced.throttle = true;
  paced.start_in_bootloader = true;
  SimPort& sim = Device(paced);
  image = mkimage::MakeImage(1024, 6, 5);  // about 1.1 s
  folder.Write("demo.fmw", mkimage::ToHexText(image));
  TForm1 form;
  form.CB_DirectUpload->setChecked(true);
  Show(form);
  // Timers still run during the transfer, so they can send what the window system would.
  int ports_listed_during = -1;
  bool visible_during = false;
  QTimer::singleShot(300, &form, [&] {
    QApplication::setActiveWindow(nullptr);  // the user goes to another program and comes back
    QApplication::setActiveWindow(&form);
  });
  QTimer::singleShot(500, &form, [&] {
    form.close();  // the close box
    ports_listed_during = form.CB_ComPotr->count();
    visible_during = form.isVisible();
  });
  QTest::mouseClick(form.BT_StartUpdate, Qt::LeftButton);  // returns when the transfer is over
  EXPECT_EQ(sim->AcceptedImage(), image) << "the transfer ran to its end";
  EXPECT_TRUE(visible_during) << "the close request waited";
  EXPECT_EQ(ports_listed_during, 1) << "no rescan (FormActivate) during the transfer";
  ASSERT_TRUE(RunEventsUntil([&] { return !form.isVisible(); }, 2000)) << "closed after it";
}

TEST_F(Workflow, AFileNamedInWindows1251IsShownReadablyAndUploaded) {
  PutImage("\xEF\xF0\xEE\xF8\xE8\xE2\xEA\xE0.fmw");  // "прошивка.fmw" as Windows writes it
  SimPort& sim = Device(test::Bootloader());
  TForm1 form;
  form.CB_DirectUpload->setChecked(true);
  Show(form);
  EXPECT_EQ(form.E_Firmeware_filename->text(), U("прошивка.fmw"));
  EXPECT_EQ(form.windowTitle(), U("Обновление ПО - прошивка.fmw"));
  QTest::mouseClick(form.BT_StartUpdate, Qt::LeftButton);
  ASSERT_TRUE(RunEventsUntil([&] { return form.Panel_Info->text() == kFinished; }, 3000));
  EXPECT_EQ(sim->AcceptedImage(), image);
}

TEST_F(Workflow, RunStartsAtTheFirstShowingWithTheSelectedPortAndTheFoundFile) {
  PutImage("first.fmw");
  SimPort& com3 = Device({}, 3);
  SimPort& com7 = Device({}, 7);
  TForm1 form({"vobisk-update", "/run"});
  form.show();
  ASSERT_TRUE(RunEventsUntil([&] { return form.Panel_Info->text() == kFinished; }, 5000));
  EXPECT_EQ(form.CB_ComPotr->currentText(), "COM3");
  EXPECT_EQ(com3->AcceptedImage(), image);
  EXPECT_TRUE(com7->Chunks().empty());
}

TEST_F(Workflow, OnlyRunAtTheFirstPositionStartsARunAtActivation) {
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
    TForm1 form(c.parameters);
    form.CB_DirectUpload->setChecked(true);
    Show(form);
    RunEventsUntil([&] { return !sim->Chunks().empty(); }, 500);
    EXPECT_EQ(!sim->Chunks().empty(), c.starts);
    devices.clear();
  }
}

TEST_F(Workflow, ALastingFailureUnderRunIsNotRepeated) {
  PutImage();
  TForm1 form({"vobisk-update", "/run"});  // and no port at all
  Show(form);
  RunEventsFor(1500);
  EXPECT_EQ(user.texts, QStringList{U("И где же наш COM портик?")});
  EXPECT_TRUE(form.Panel_Info->text().isEmpty());

  // The window getting the focus back from its own box is no new activation...
  QApplication::setActiveWindow(&form);
  RunEventsFor(300);
  EXPECT_EQ(user.texts.size(), 1);
  // ...coming back from another program is: another run, another box.
  QApplication::setActiveWindow(nullptr);
  QApplication::setActiveWindow(&form);
  RunEventsFor(500);
  EXPECT_EQ(user.texts.size(), 2);
}

TEST_F(Workflow, ScanReplacesTheChoiceWithTheLowestPortAndKeepsTypedTextWhenNoneIsFound) {
  TForm1 form;
  form.CB_ComPotr->setEditText("ttyUSB0");
  form.ScanComPorts();
  EXPECT_EQ(form.CB_ComPotr->count(), 0);
  EXPECT_EQ(form.CB_ComPotr->currentText(), "ttyUSB0");

  Device({}, 6);
  Device({}, 2);
  form.CB_ComPotr->setEditText("COM6");
  form.ScanComPorts();
  EXPECT_EQ(form.CB_ComPotr->count(), 2);
  EXPECT_EQ(form.CB_ComPotr->itemText(0), "COM2");
  EXPECT_EQ(form.CB_ComPotr->itemText(1), "COM6");
  EXPECT_EQ(form.CB_ComPotr->currentIndex(), 0);
  EXPECT_EQ(form.CB_ComPotr->currentText(), "COM2");
  EXPECT_FALSE(form.ComPort->IsOpen());
}

TEST_F(Workflow, DropDownScansOnlyAnEmptyList) {
  TForm1 form;
  Show(form);  // nothing attached yet: the list stays empty
  ASSERT_EQ(form.CB_ComPotr->count(), 0);
  Device({}, 4);
  form.CB_ComPotr->showPopup();
  form.CB_ComPotr->hidePopup();
  EXPECT_EQ(form.CB_ComPotr->count(), 1);
  Device({}, 2);  // attached after the last scan
  form.CB_ComPotr->showPopup();
  form.CB_ComPotr->hidePopup();
  EXPECT_EQ(form.CB_ComPotr->count(), 1);
  EXPECT_EQ(form.CB_ComPotr->currentText(), "COM4");
}

TEST_F(Workflow, StartWithAnEmptyListScansFirstThenTakesTheBoxText) {
  PutImage();
  TForm1 form;
  Show(form);
  form.CB_ComPotr->setEditText("COM9");
  form.Panel_Info->setText("old");
  QTest::mouseClick(form.BT_StartUpdate, Qt::LeftButton);
  EXPECT_EQ(user.texts, QStringList{U("И где же наш COM портик?")});
  EXPECT_TRUE(form.Panel_Info->text().isEmpty());
  EXPECT_FALSE(form.UploadDelayTimer->Enabled());

  SimPort& sim = Device();
  QTest::mouseClick(form.BT_StartUpdate, Qt::LeftButton);  // the list is still empty: scans, finds COM1
  EXPECT_EQ(form.CB_ComPotr->currentText(), "COM1");
  ASSERT_TRUE(RunEventsUntil([&] { return form.Panel_Info->text() == kFinished; }, 5000));
  EXPECT_EQ(sim->AcceptedImage(), image);
}

TEST_F(Workflow, ExitDuringTheEntryEndsTheProgramWithoutUpload) {
  PutImage();
  SimPort& sim = Device();
  TForm1 form;
  Show(form);
  // Start from the main loop; Exit is pressed during the entry's first pause.
  QTimer::singleShot(0, &form, [&] { QTest::mouseClick(form.BT_StartUpdate, Qt::LeftButton); });
  QTimer::singleShot(80, form.BT_Exit, &QPushButton::click);
  QApplication::exec();  // returns once the handler is back in the main loop
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(form.UploadDelayTimer->Enabled());  // the delay was switched on all the same
  EXPECT_TRUE(sim->WaitUntil([](const sim::SimDevice& d) { return d.InBootloader(); }, 1s));
  std::this_thread::sleep_for(1300ms);  // the program has ended: no event runs any more
  EXPECT_EQ(sim->PacketsReceived(), 0);
}

}  // namespace
}  // namespace vobisk
