/*
 * Carries the window's behaviour over a FormView, and FormActivate is where a run begins.
 * FormActivate scans the ports, fills the file field, and with /run presses Start itself. Start
 * enters the bootloader, pumping window events during the entry's pauses, then arms the delay
 * timer. The timer's tick runs the upload on a worker through RunBeside, with a WindowRelay
 * carrying the worker's calls back to the window thread. While transfers_ is above zero,
 * activations and close requests wait in kept_ and are posted once the last transfer ends.
 */
#include "ui/main_form.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "ports/port_scan.h"
#include "ports/port_usage.h"
#include "protocol/device_protocol.h"
#include "transfer/bootloader_entry.h"
#include "ui/file_name_part.h"
#include "ui/firmware_file_search.h"
#include "ui/wait_processing_messages.h"
#include "ui/window_notices.h"
#include "ui/window_placement.h"
#include "ui/window_upload.h"

namespace vobisk {

namespace {

// Texts set at run time.
constexpr const char* kCaptionPrefix = "Обновление ПО - ";

// Steady-clock milliseconds cut to 32 bits, so the count wraps as MessagePump describes; pauses
// use only differences between two readings.
std::uint32_t TickCount() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The window as a transfer beside it sees it: every call is carried over to the window's thread
// and made there, and the transfer waits until it has been made.
class WindowRelay final : public UploadWindow {
 public:
  // The lambdas capture arguments and locals by reference; that holds because OnWindowThread
  // returns only after the call was made on the window thread.
  WindowRelay(FormView& view, UploadWindow& window) : view_(view), window_(window) {}

  void SetProgressPosition(int position) override {
    view_.OnWindowThread([&] { window_.SetProgressPosition(position); });
  }
  void SetProgressVisible(bool visible) override {
    view_.OnWindowThread([&] { window_.SetProgressVisible(visible); });
  }
  void Tell(WindowNotice notice) override {
    view_.OnWindowThread([&] { window_.Tell(notice); });
  }
  // The result is written on the window thread into a local, which is read only after
  // OnWindowThread has returned.
  std::string PortText() const override {
    std::string text;
    view_.OnWindowThread([&] { text = window_.PortText(); });
    return text;
  }
  std::string FirmwareFileText() const override {
    std::string text;
    view_.OnWindowThread([&] { text = window_.FirmwareFileText(); });
    return text;
  }

 private:
  FormView& view_;
  UploadWindow& window_;
};

}  // namespace

// Every caller returns a value, since `auto result = modal()` cannot hold a void.
template <typename Modal>
auto TForm1::OwnModal(Modal&& modal) {
  activations_.OwnModalOpened();
  auto result = modal();
  activations_.OwnModalClosed();
  return result;
}

// The delay timer's tick calls UploadDelayTimerTimer; FormCreate comes last, once stop_ is set for
// the port's waits.
TForm1::TForm1(FormView& view, const std::vector<std::string>& parameters, const Interrupt* stop, bool unseen)
    : UploadDelayTimer(view, [this] { UploadDelayTimerTimer(); }),
      view_(view),
      switches_(ReadSwitches(parameters)),
      stop_(stop),
      unseen_(unseen) {
  // These two services drive WaitProcessingMessages during the bootloader entry's pauses.
  pump_.tick_count = TickCount;
  pump_.process_pending_events = [this] { view_.ProcessPendingEvents(); };
  FormCreate();
}

void TForm1::FormCreate() {
  // The port's waits read the steady clock and heed stop_, which is null when no stop request was
  // given.
  ComPort = std::make_unique<TComPort>(PortWaits{&SteadyClock(), stop_});
  UploadDelayTimer.SetEnabled(false);
}

// The ports and the file field must be filled before /run presses Start, which reads both. Without
// a display, the window then closes unless Start armed the delay timer; in that case it closes
// after the tick.
void TForm1::FormActivate() {
  ScanComPorts();
  FindFirmwareFile();
  if (switches_.run_on_activation) BT_StartUpdateClick();
  CloseWhenUnseenAndIdle();
}

void TForm1::CB_ComPotrDropDown() {
  // A list that already has entries is not scanned again on each drop-down.
  if (view_.PortCount() == 0) ScanComPorts();
}

void TForm1::E_Firmeware_filenameClick() {
  // The program's own folder, where its images lie beside it; the current one for a program
  // installed in a system folder.
  std::error_code error;
  // On failure current_path gives an empty path, which DialogFolder receives as the current
  // folder.
  const std::string folder = DialogFolder(view_.ProgramFolder(), std::filesystem::current_path(error).string());
  const std::optional<ChosenFile> chosen = OwnModal([&] { return view_.ChooseFile(folder); });
  // Cancelling leaves the field and the caption as they were.
  if (!chosen) return;
  SetFirmwareField(chosen->bytes, chosen->shown);
  UpdateCaption();
}

void TForm1::BT_StartUpdateClick() {
  // Rescanning an empty list gives PortText a name to parse.
  if (view_.PortCount() == 0) ScanComPorts();
  view_.SetStatusText("");
  // A direct upload skips the bootloader entry and runs at once.
  if (view_.DirectUploadChecked()) {
    StartDirectUploadBeside();
    return;
  }
  const Pause pause = [this](std::uint32_t ms) { WaitProcessingMessages(ms, pump_); };
  // The entry's pauses process pending window events, so the window still paints and answers while
  // it waits.
  if (!EnterBootloader(*ComPort, pause, PortName::Parse(PortText())).entered) {
    Tell(WindowNotice::kEntryPortMissing);
    return;
  }
  view_.SetProgressVisible(true);
  // The upload itself starts in UploadDelayTimerTimer, once kBootloaderStartDelay has passed.
  UploadDelayTimer.SetInterval(static_cast<int>(protocol::kBootloaderStartDelay.count()));
  UploadDelayTimer.SetEnabled(true);
}

void TForm1::BT_ExitClick() { view_.Close(); }

void TForm1::UploadDelayTimerTimer() {
  // Disabled first, so the tick runs the upload only once.
  UploadDelayTimer.SetEnabled(false);
  view_.SetProgressPosition(0);  // the bar's minimum
  // Only a result of 0 with the close switch set closes the window at once; any other outcome
  // falls through to the unseen check.
  if (StartDirectUploadBeside() == 0 && switches_.close_after_success) {
    view_.Close();
    return;
  }
  CloseWhenUnseenAndIdle();
}

void TForm1::ScanComPorts() {
  // The window's scan leaves out the system console and login lines (see ListOpenablePorts).
  view_.SetPortList(ListOpenablePorts(*ComPort, PortUsage{}));
}

void TForm1::FindFirmwareFile() {
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  if (!error) {
    // When the current folder cannot be read or holds no firmware entry, the field keeps its text;
    // the caption is updated either way.
    if (const auto name = FirstFirmwareEntry(here)) SetFirmwareField(*name, view_.FileNameShown(*name));
  }
  UpdateCaption();
}

void TForm1::UpdateCaption() { view_.SetCaption(kCaptionPrefix + FileNamePart(view_.FileText())); }

void TForm1::Shown() {
  // Only the first showing queues an activation; later ones come through Activated.
  if (activations_.FirstShown()) QueueActivation();
}

void TForm1::Activated() {
  NowOrAfterTheTransfer([this] {
    if (activations_.Activated()) QueueActivation();
  });
}

void TForm1::Deactivated(bool focus_stays_here) {
  NowOrAfterTheTransfer([this, focus_stays_here] { activations_.Deactivated(focus_stays_here); });
}

bool TForm1::CloseRequested() {
  // The close box during a transfer: the window closes once the transfer is over.
  if (transfers_ == 0) return true;
  // The close is posted once transfers_ is back at zero, in StartDirectUploadBeside.
  kept_.push_back([this] { view_.Close(); });
  return false;
}

void TForm1::ShowException(const std::string& message) { Show(message, &FormView::ShowError); }

void TForm1::ShowMessage(const std::string& text) { Show(text, &FormView::ShowMessage); }

void TForm1::Show(const std::string& text, void (FormView::*box)(const std::string&)) {
  // Without a display the line is flushed at once, so a calling program sees it even when the
  // program ends soon after.
  if (unseen_) {
    // Nobody can read or press it: its text goes where a calling program looks, and it counts as
    // pressed.
    const std::string line = "vobisk-update: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return;
  }
  OwnModal([&] {
    (view_.*box)(text);
    return 0;
  });
}

void TForm1::Tell(WindowNotice notice) {
  const NoticeText shown = TextOf(notice);
  if (shown.where == NoticeText::Where::kMessageBox)
    ShowMessage(shown.text);
  else
    view_.SetStatusText(shown.text);
}

std::string TForm1::FirmwareFileText() const {
  const std::string text = view_.FileText();
  // An unchanged field gives the name's stored bytes. If the user typed over it, the shown text is
  // converted, so a name that is not UTF-8 reaches the upload as its bytes only while untouched.
  return text == field_shown_ ? field_bytes_ : view_.FileNameBytes(text);
}

void TForm1::QueueActivation() {
  // Posted so that FormActivate runs from the loop after the show or activation event. By then a
  // transfer may have started, so it too is deferred.
  view_.Post([this] { NowOrAfterTheTransfer([this] { FormActivate(); }); });
}

int TForm1::StartDirectUploadBeside() {
  // The timer is held so that its ticks do not start another run while this one is beside the
  // window.
  UploadDelayTimer.Hold();
  ++transfers_;
  WindowRelay relay(view_, *this);
  // Stays -1 if the work throws before StartDirectUpload returns.
  int result = -1;
  view_.RunBeside([&] { result = StartDirectUpload({relay, trace_, *ComPort, SteadyClock()}); });
  --transfers_;
  UploadDelayTimer.Release();
  // Only the outermost transfer flushes kept_. The vector is emptied before posting, so actions
  // kept later start a fresh list.
  if (transfers_ == 0)
    for (std::function<void()>& action : std::exchange(kept_, {})) view_.Post(std::move(action));
  return result;
}

void TForm1::NowOrAfterTheTransfer(std::function<void()> action) {
  if (transfers_ > 0)
    kept_.push_back(std::move(action));
  else
    action();
}

void TForm1::SetFirmwareField(const std::string& name_bytes, const std::string& shown) {
  // Both are stored together so FirmwareFileText can tell whether the field was edited.
  field_bytes_ = name_bytes;
  field_shown_ = shown;
  view_.SetFileText(shown);
}

void TForm1::CloseWhenUnseenAndIdle() {
  // An armed delay timer means an upload is still to come, so the window stays open.
  if (unseen_ && transfers_ == 0 && !UploadDelayTimer.Enabled()) view_.Close();
}

}  // namespace vobisk
