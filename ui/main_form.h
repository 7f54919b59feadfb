#pragma once

#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serial/com_port.h"
#include "serial/interrupt.h"
#include "transfer/message_pump.h"
#include "transfer/packet_upload.h"
#include "transfer/upload_window.h"
#include "ui/activation_filter.h"
#include "ui/command_line.h"
#include "ui/controls.h"
#include "ui/timer.h"
#include "ui/trace_lines.h"

namespace vobisk {

// The program's one window: firmware file, port, manual-bootloader check box, Start and Exit,
// the progress bar over the status line. Layout and thin handlers; the work is done by the
// serial and transfer code.
class TForm1 : public QWidget, public UploadWindow {
  Q_OBJECT

 public:
  // parameters: the program's command-line parameters, 0 being the program itself. stop: the
  // program's stop request (signals), which the port's waits heed. unseen: there is no display
  // (the window is drawn offscreen): nobody can read or press a message box, so its text goes to
  // standard error as one line and it counts as pressed, and once a run is over and nothing is
  // pending the window closes (the program ends).
  explicit TForm1(const std::vector<std::string>& parameters = {}, const Interrupt* stop = nullptr, bool unseen = false,
                  QWidget* parent = nullptr);
  ~TForm1() override;

  // Components, in the order the window declares them.
  QFrame* Panel1;
  QFrame* Panel2;
  DropDownComboBox* CB_ComPotr;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label4;
  TButton* BT_Exit;
  ClickableLineEdit* E_Firmeware_filename;
  QLabel* Panel_Info;  // its text is the status line
  QProgressBar* PB_UploadStatus;
  QFileDialog* OD_Firmware_file;
  TButton* BT_StartUpdate;
  TTimer* UploadDelayTimer;
  LeftTextCheckBox* CB_DirectUpload;

  // The single serial port object, created by FormCreate.
  std::unique_ptr<TComPort> ComPort;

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

  // Shows an exception's message the way the program shows errors that escape a handler.
  void ShowException(const QString& message);

  // What the upload and the bootloader entry use.
  void SetProgressPosition(int position) override;
  void SetProgressVisible(bool visible) override;
  void Tell(WindowNotice notice) override;
  std::string PortText() const override;
  std::string FirmwareFileText() const override;

  // The status line, and a modal message box with one text and an OK button.
  void SetStatusText(const std::string& text);
  void ShowMessage(const std::string& text);

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateComponents();
  // Runs a modal window of ours, so that its closing is not taken for an activation.
  int ExecOwnModal(QDialog& dialog);
  void QueueActivation();
  // StartDirectUpload with the transfer on a worker thread; this thread keeps painting and
  // answering the window system, and nothing else of the window runs until it is over.
  int StartDirectUploadOnWorker();
  // Keeps a handler's trigger that arrives during a transfer, to be handled after it, in order.
  void KeepForLater(std::function<void()> action);
  void SetFirmwareField(const std::string& name_bytes, const QString& shown);
  // Without a display: closes the window once no run is under way and no delay is pending.
  void CloseWhenUnseenAndIdle();
  // At the specified position where the window fits on its screen, else moved just enough to be
  // whole on it (a scaled desktop scales the position with everything else).
  void KeepOnScreen();

  const Switches switches_;
  const Interrupt* const stop_;
  const bool unseen_;
  ActivationFilter activations_;
  MessagePump pump_;
  TraceLines trace_;
  int transfers_ = 0;  // running on a worker; more than one when nested in an entry's pause
  std::vector<std::function<void()>> kept_;
  // The file field's text as the file's own bytes: a name that is no UTF-8 is shown decoded, and
  // the upload must open the file by its bytes.
  std::string field_bytes_;
  QString field_shown_;
};

}  // namespace vobisk
