#pragma once

#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

#include "serial/interrupt.h"
#include "ui/form_view.h"
#include "ui/main_form.h"
#include "ui/qt/controls.h"

namespace vobisk {

// The window drawn by Qt 6 Widgets: the layout, the controls, the file dialog and the boxes, the
// event loop; its behaviour is Form's. Texts, sizes, positions, the tab order, keys and the names
// a screen reader speaks are the window's own.
class QtForm1 final : public QWidget, public FormView {
  Q_OBJECT

 public:
  // See TForm1 for the parameters.
  explicit QtForm1(const std::vector<std::string>& parameters = {}, const Interrupt* stop = nullptr,
                   bool unseen = false, QWidget* parent = nullptr);
  ~QtForm1() override;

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
  LeftTextCheckBox* CB_DirectUpload;

  // The behaviour; made after the components.
  TForm1& Form() { return *form_; }
  // Milliseconds to the delay timer's next tick, -1 when it is off.
  int TimerRemainingMs() const { return ticks_.isActive() ? ticks_.remainingTime() : -1; }

  // FormView.
  void SetCaption(const std::string& text) override;
  void SetStatusText(const std::string& text) override;
  void SetProgressVisible(bool visible) override { PB_UploadStatus->setVisible(visible); }
  void SetProgressPosition(int position) override { PB_UploadStatus->setValue(position); }
  void SetPortList(const std::vector<std::string>& names) override;
  int PortCount() const override { return CB_ComPotr->count(); }
  std::string PortText() const override { return CB_ComPotr->currentText().toStdString(); }
  void SetFileText(const std::string& text) override;
  std::string FileText() const override { return E_Firmeware_filename->text().toStdString(); }
  std::string FileNameBytes(const std::string& shown) const override;
  std::string FileNameShown(const std::string& bytes) const override;
  bool DirectUploadChecked() const override { return CB_DirectUpload->isChecked(); }
  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& text) override;
  std::optional<ChosenFile> ChooseFile(const std::string& folder) override;
  std::string ProgramFolder() const override;
  void StartTicking(int milliseconds) override;
  void StopTicking() override { ticks_.stop(); }
  void ProcessPendingEvents() override;
  void RunBeside(const std::function<void()>& work) override;
  void OnWindowThread(const std::function<void()>& call) override;
  void Post(std::function<void()> action) override;
  void Close() override { close(); }

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateComponents();
  // At the specified position where the window fits on its screen, else moved just enough to be
  // whole on it (a scaled desktop scales the position with everything else).
  void KeepOnScreen();

  QTimer ticks_;
  bool placed_ = false;
  std::unique_ptr<TForm1> form_;
};

}  // namespace vobisk
