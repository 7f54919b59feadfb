#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serial/com_port.h"
#include "serial/interrupt.h"
#include "ui/activation_filter.h"
#include "ui/command_line.h"
#include "ui/form_view.h"
#include "ui/message_pump.h"
#include "ui/timer.h"
#include "ui/trace_lines.h"
#include "ui/upload_window.h"

namespace vobisk {

// The program's one window as it behaves, whatever toolkit draws it: its handlers and its own
// operations, on a view (FormView) that holds the controls. The window's layout and its events
// belong to the view, which calls the handlers and tells the events below.
class TForm1 final : public UploadWindow {
 public:
  // parameters: the program's command-line parameters, 0 being the program itself. stop: the
  // program's stop request (signals), which the port's waits heed. unseen: nobody can see the
  // window (no display): a message box's text goes to standard error as one line and counts as
  // pressed, and once a run is over and nothing is pending the window closes (the program ends).
  TForm1(FormView& view, const std::vector<std::string>& parameters, const Interrupt* stop = nullptr,
         bool unseen = false);
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // The single serial port object, created by FormCreate; the delay timer.
  std::unique_ptr<TComPort> ComPort;
  TTimer UploadDelayTimer;

  // Handlers.
  void FormCreate();
  void FormActivate();
  void CB_ComPotrDropDown();
  void E_Firmeware_filenameClick();
  void BT_StartUpdateClick();
  void BT_ExitClick();
  void UploadDelayTimerTimer();

  // The window's own operations.
  void ScanComPorts();
  void FindFirmwareFile();
  void UpdateCaption();

  // What the view tells of the window: it was first shown; it was activated or deactivated
  // (focus_stays_here: another window of the program took the focus); its close box was pressed
  // (whether it may close now: during a transfer it closes once the transfer is over); the delay
  // timer ticked.
  void Shown();
  void Activated();
  void Deactivated(bool focus_stays_here);
  bool CloseRequested();
  void TimerTicked() { UploadDelayTimer.Tick(); }

  // Shows an exception's message the way the program shows errors that escape a handler.
  void ShowException(const std::string& message);
  // A modal message box with one text and an OK button.
  void ShowMessage(const std::string& text);
  // Whether a transfer runs (on its worker).
  bool Transferring() const { return transfers_ > 0; }

  // What an update run uses (UploadWindow).
  void SetProgressPosition(int position) override { view_.SetProgressPosition(position); }
  void SetProgressVisible(bool visible) override { view_.SetProgressVisible(visible); }
  void Tell(WindowNotice notice) override;
  std::string PortText() const override { return view_.PortText(); }
  std::string FirmwareFileText() const override;

 private:
  void Show(const std::string& text, void (FormView::*box)(const std::string&));
  void QueueActivation();
  // StartDirectUpload with the transfer beside the window (FormView::RunBeside): nothing else of
  // the window runs until it is over; what the window is asked meanwhile is kept for after.
  int StartDirectUploadBeside();
  // Runs the action now, or once the transfer is over when one runs.
  void NowOrAfterTheTransfer(std::function<void()> action);
  void SetFirmwareField(const std::string& name_bytes, const std::string& shown);
  // Without anybody to see it: closes the window once no run is under way and no delay is pending.
  void CloseWhenUnseenAndIdle();
  // A modal window of ours: its closing is not taken for an activation.
  template <typename Modal>
  auto OwnModal(Modal&& modal);

  FormView& view_;
  const Switches switches_;
  const Interrupt* const stop_;
  const bool unseen_;
  ActivationFilter activations_;
  MessagePump pump_;
  TraceLines trace_;
  int transfers_ = 0;  // running beside the window; more than one when nested in an entry's pause
  std::vector<std::function<void()>> kept_;
  // The file field's text as the file's own bytes: a name that is no UTF-8 is shown decoded, and
  // the upload must open the file by its bytes.
  std::string field_bytes_;
  std::string field_shown_;
};

}  // namespace vobisk
