#include "ui/main_form.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <utility>

#include "ports/port_scan.h"
#include "protocol/device_protocol.h"
#include "transfer/bootloader_entry.h"
#include "transfer/packet_upload.h"
#include "transfer/wait_processing_messages.h"
#include "ui/command_line.h"
#include "ui/file_name_part.h"
#include "ui/file_name_text.h"
#include "ui/firmware_file_search.h"
#include "ui/named_combo_box_accessible.h"
#include "ui/window_notices.h"
#include "ui/window_placement.h"
#include "ui/window_relay.h"

namespace vobisk {

namespace {

// Texts of the window layout.
constexpr const char* kInitialCaption = "Обновление ПО";
constexpr const char* kFileLabel = "Файл";
constexpr const char* kPortLabel = "Порт";
constexpr const char* kDirectUploadText = "Ручной запуск загрузчика";
constexpr const char* kDirectUploadHint =
    "Установить, если Bootloader будет активирован вручную при включении питания, в случае "
    "повреждения основной программы";
constexpr const char* kBanner = "   Vobisk   ";
constexpr const char* kStartText = "Пуск";
constexpr const char* kExitText = "Выход";
constexpr const char* kFileFilter = "fmw (*.fmw);;dat (*.dat);;All files (*)";
// What a screen reader says for the controls that show no name of their own.
constexpr const char* kProgressName = "Ход обновления";
constexpr const char* kStatusName = "Состояние обновления";
// Texts set at run time.
constexpr const char* kCaptionPrefix = "Обновление ПО - ";

constexpr QPoint kWindowPosition{713, 315};
constexpr QSize kClientSize{317, 131};
const QColor kBannerText{255, 128, 0};
const QColor kBannerBackground{128, 0, 0};

// The window's font is "MS Sans Serif" 8 pt (11 px), the banner's "Tahoma" bold 18 pt (24 px);
// where they are missing, the nearest sans-serif of the same pixel height stands in.
QFont Font(const QStringList& families, int pixel_height, bool bold) {
  QFont font;
  font.setFamilies(families);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixel_height);
  font.setBold(bold);
  return font;
}
const QStringList kWindowFontFamilies = {"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "Arial",
                                         "DejaVu Sans"};
const QStringList kBannerFontFamilies = {"Tahoma", "Liberation Sans", "Arial", "DejaVu Sans"};

QFrame* RaisedPanel(QWidget* parent, const QRect& geometry) {
  auto* panel = new QFrame(parent);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setLineWidth(1);
  panel->setGeometry(geometry);
  return panel;
}

QLabel* AutoSizedLabel(QWidget* parent, const char* text, QPoint at) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->move(at);
  label->adjustSize();
  return label;
}

TButton* Button(QWidget* parent, const char* text, const QRect& geometry) {
  auto* button = new TButton(QString::fromUtf8(text), parent);
  button->setGeometry(geometry);
  // Neither button is a default button: Enter in the edit fields presses nothing.
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

std::uint32_t TickCount() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

TForm1::TForm1(const std::vector<std::string>& parameters, const Interrupt* stop, bool unseen, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      switches_(ReadSwitches(parameters)),
      stop_(stop),
      unseen_(unseen) {
  pump_.tick_count = TickCount;
  pump_.process_pending_events = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
  CreateComponents();
  FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::CreateComponents() {
  setWindowTitle(QString::fromUtf8(kInitialCaption));
  setFixedSize(kClientSize);
  move(kWindowPosition);
  setFont(Font(kWindowFontFamilies, 11, false));
  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);
  setAutoFillBackground(true);

  Panel1 = RaisedPanel(this, {0, 0, 185, 106});
  Panel2 = RaisedPanel(this, {185, 0, 132, 106});

  CB_ComPotr = new DropDownComboBox(Panel1);
  CB_ComPotr->setEditable(true);
  CB_ComPotr->setInsertPolicy(QComboBox::NoInsert);  // typed text is not added to the list
  CB_ComPotr->setGeometry(41, 49, 128, 21);
  Label1 = AutoSizedLabel(Panel1, kPortLabel, {9, 52});
  Label2 = AutoSizedLabel(Panel1, kFileLabel, {7, 20});

  Label4 = new QLabel(QString::fromUtf8(kBanner), Panel2);
  Label4->setFont(Font(kBannerFontFamilies, 24, true));
  QPalette banner = Label4->palette();
  banner.setColor(QPalette::WindowText, kBannerText);
  banner.setColor(QPalette::Window, kBannerBackground);
  Label4->setPalette(banner);
  Label4->setAutoFillBackground(true);
  Label4->move(8, 10);
  Label4->adjustSize();

  BT_Exit = Button(Panel2, kExitText, {24, 74, 81, 25});

  E_Firmeware_filename = new ClickableLineEdit(Panel1);
  E_Firmeware_filename->setGeometry(40, 17, 129, 21);

  Panel_Info = new QLabel(this);
  Panel_Info->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel_Info->setLineWidth(1);
  Panel_Info->setGeometry(0, 106, 317, 25);
  Panel_Info->setAlignment(Qt::AlignCenter);
  Panel_Info->setFont(Font(kWindowFontFamilies, 13, true));

  PB_UploadStatus = new QProgressBar(Panel_Info);
  PB_UploadStatus->setGeometry(8, 4, 303, 16);
  PB_UploadStatus->setRange(0, 100);
  PB_UploadStatus->setValue(0);
  PB_UploadStatus->setTextVisible(false);
  PB_UploadStatus->setFocusPolicy(Qt::NoFocus);
  PB_UploadStatus->hide();

  OD_Firmware_file = new QFileDialog(this);
  OD_Firmware_file->setFileMode(QFileDialog::AnyFile);  // a typed name need not exist
  OD_Firmware_file->setAcceptMode(QFileDialog::AcceptOpen);
  OD_Firmware_file->setNameFilter(QString::fromUtf8(kFileFilter));
  OD_Firmware_file->setOption(QFileDialog::HideNameFilterDetails);
  OD_Firmware_file->setOption(QFileDialog::DontUseNativeDialog);
  OD_Firmware_file->setSizeGripEnabled(true);

  BT_StartUpdate = Button(Panel2, kStartText, {24, 45, 81, 25});

  UploadDelayTimer = new TTimer(this);

  CB_DirectUpload = new LeftTextCheckBox(QString::fromUtf8(kDirectUploadText), Panel1);
  CB_DirectUpload->setGeometry(8, 80, 161, 17);
  CB_DirectUpload->setToolTip(QString::fromUtf8(kDirectUploadHint));

  // Screen readers: the fields are named by their labels (the labels are their buddies), not by
  // their contents; the bar and the status line by names of their own.
  Label2->setBuddy(E_Firmeware_filename);
  Label1->setBuddy(CB_ComPotr);
  NamedComboBoxAccessible::UseFor<DropDownComboBox>();
  E_Firmeware_filename->setAccessibleName(QString::fromUtf8(kFileLabel));
  CB_ComPotr->setAccessibleName(QString::fromUtf8(kPortLabel));
  PB_UploadStatus->setAccessibleName(QString::fromUtf8(kProgressName));
  Panel_Info->setAccessibleName(QString::fromUtf8(kStatusName));

  for (QWidget* passive : {static_cast<QWidget*>(Panel1), static_cast<QWidget*>(Panel2),
                           static_cast<QWidget*>(Panel_Info), static_cast<QWidget*>(Label4)})
    passive->setFocusPolicy(Qt::NoFocus);
  // Exit comes before Start, although Start stands above it.
  QWidget::setTabOrder(CB_ComPotr, E_Firmeware_filename);
  QWidget::setTabOrder(E_Firmeware_filename, CB_DirectUpload);
  QWidget::setTabOrder(CB_DirectUpload, BT_Exit);
  QWidget::setTabOrder(BT_Exit, BT_StartUpdate);
  CB_ComPotr->setFocus();

  connect(CB_ComPotr, &DropDownComboBox::DropDown, this, &TForm1::CB_ComPotrDropDown);
  connect(E_Firmeware_filename, &ClickableLineEdit::Clicked, this, &TForm1::E_Firmeware_filenameClick);
  connect(BT_StartUpdate, &QPushButton::clicked, this, &TForm1::BT_StartUpdateClick);
  connect(BT_Exit, &QPushButton::clicked, this, &TForm1::BT_ExitClick);
  connect(UploadDelayTimer, &TTimer::OnTimer, this, &TForm1::UploadDelayTimerTimer);
}

void TForm1::FormCreate() {
  ComPort = std::make_unique<TComPort>(PortWaits{&SteadyClock(), stop_});
  UploadDelayTimer->SetEnabled(false);
}

void TForm1::FormActivate() {
  ScanComPorts();
  FindFirmwareFile();
  if (switches_.run_on_activation) BT_StartUpdateClick();
  CloseWhenUnseenAndIdle();
}

void TForm1::CB_ComPotrDropDown() {
  if (CB_ComPotr->count() == 0) ScanComPorts();
}

void TForm1::E_Firmeware_filenameClick() {
  // The program's own folder, where its images lie beside it; the current one for a program
  // installed in a system folder.
  OD_Firmware_file->setDirectory(QString::fromStdString(
      DialogFolder(QCoreApplication::applicationDirPath().toStdString(), std::filesystem::current_path().string())));
  if (ExecOwnModal(*OD_Firmware_file) != QDialog::Accepted) return;
  const QStringList chosen = OD_Firmware_file->selectedFiles();
  if (chosen.isEmpty()) return;
  SetFirmwareField(QFile::encodeName(chosen.front()).toStdString(), chosen.front());
  UpdateCaption();
}

void TForm1::BT_StartUpdateClick() {
  if (CB_ComPotr->count() == 0) ScanComPorts();
  SetStatusText("");
  if (CB_DirectUpload->isChecked()) {
    StartDirectUploadOnWorker();
    return;
  }
  const Pause pause = [this](std::uint32_t ms) { WaitProcessingMessages(ms, pump_); };
  if (EnterBootloader(*this, *ComPort, pause, PortText()).entered) {
    PB_UploadStatus->setVisible(true);
    UploadDelayTimer->SetInterval(static_cast<int>(protocol::kBootloaderStartDelay.count()));
    UploadDelayTimer->SetEnabled(true);
  }
}

void TForm1::BT_ExitClick() { close(); }

void TForm1::UploadDelayTimerTimer() {
  UploadDelayTimer->SetEnabled(false);
  PB_UploadStatus->setValue(PB_UploadStatus->minimum());
  if (StartDirectUploadOnWorker() == 0 && switches_.close_after_success) {
    close();
    return;
  }
  CloseWhenUnseenAndIdle();
}

void TForm1::CloseWhenUnseenAndIdle() {
  if (unseen_ && transfers_ == 0 && !UploadDelayTimer->Enabled()) close();
}

int TForm1::StartDirectUploadOnWorker() {
  UploadDelayTimer->Hold();
  ++transfers_;
  WindowRelay relay(*this, *this);
  std::atomic<bool> done{false};
  int result = -1;
  std::thread worker([&] {
    result = StartDirectUpload({relay, trace_, *ComPort, SteadyClock()});
    done = true;
    QMetaObject::invokeMethod(
        this, [] {}, Qt::QueuedConnection);  // wakes the wait below
  });
  // Paint events, the window system's messages (pings, exposes) and the relayed window calls are
  // served; user input stays queued for afterwards, as in a window that is busy.
  while (!done) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
  worker.join();
  --transfers_;
  // The window system's queue looks at the input it kept back only when woken again.
  QAbstractEventDispatcher::instance()->wakeUp();
  UploadDelayTimer->Release();
  if (transfers_ == 0) {
    for (std::function<void()>& action : std::exchange(kept_, {}))
      QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection);
  }
  return result;
}

void TForm1::KeepForLater(std::function<void()> action) { kept_.push_back(std::move(action)); }

void TForm1::SetFirmwareField(const std::string& name_bytes, const QString& shown) {
  field_bytes_ = name_bytes;
  field_shown_ = shown;
  E_Firmeware_filename->setText(shown);
}

void TForm1::ScanComPorts() {
  // Clearing the list keeps the box's text; with no port found, what the user typed stays.
  const QString text = CB_ComPotr->currentText();
  CB_ComPotr->clear();
  CB_ComPotr->setEditText(text);
  for (const std::string& name : ListOpenablePorts(*ComPort, PortUsage{}))
    CB_ComPotr->addItem(QString::fromStdString(name));
  if (CB_ComPotr->count() > 0) CB_ComPotr->setCurrentIndex(0);
}

void TForm1::FindFirmwareFile() {
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  if (!error) {
    if (const auto name = FirstFirmwareEntry(here))
      SetFirmwareField(*name, QString::fromStdString(FileNameForDisplay(*name)));
  }
  UpdateCaption();
}

void TForm1::UpdateCaption() {
  QString name = QString::fromStdString(FileNamePart(E_Firmeware_filename->text().toStdString()));
  // "[*]" in a title is Qt's mark for unsaved changes; doubled it shows as it stands.
  name.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
  setWindowTitle(QString::fromUtf8(kCaptionPrefix) + name);
}

void TForm1::ShowException(const QString& message) {
  if (unseen_) {
    ShowMessage(message.toStdString());
    return;
  }
  QMessageBox box(QMessageBox::Critical, QString(), message, QMessageBox::Ok, this);
  ExecOwnModal(box);
}

void TForm1::SetProgressPosition(int position) { PB_UploadStatus->setValue(position); }

void TForm1::SetProgressVisible(bool visible) { PB_UploadStatus->setVisible(visible); }

void TForm1::Tell(WindowNotice notice) {
  const NoticeText shown = TextOf(notice);
  if (shown.where == NoticeText::Where::kMessageBox)
    ShowMessage(shown.text);
  else
    SetStatusText(shown.text);
}

void TForm1::SetStatusText(const std::string& text) { Panel_Info->setText(QString::fromStdString(text)); }

void TForm1::ShowMessage(const std::string& text) {
  if (unseen_) {
    // Nobody can read or press it: its text goes where a calling program looks, and it counts as
    // pressed.
    const std::string line = "vobisk-update: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, QString(), QString::fromStdString(text), QMessageBox::Ok, this);
  ExecOwnModal(box);
}

std::string TForm1::PortText() const { return CB_ComPotr->currentText().toStdString(); }

std::string TForm1::FirmwareFileText() const {
  const QString text = E_Firmeware_filename->text();
  return text == field_shown_ ? field_bytes_ : QFile::encodeName(text).toStdString();
}

int TForm1::ExecOwnModal(QDialog& dialog) {
  activations_.OwnModalOpened();
  const int result = dialog.exec();
  activations_.OwnModalClosed();
  return result;
}

void TForm1::QueueActivation() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (transfers_ > 0)
          KeepForLater([this] { FormActivate(); });
        else
          FormActivate();
      },
      Qt::QueuedConnection);
}

bool TForm1::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) {
    const auto activated = [this] {
      if (activations_.Activated()) QueueActivation();
    };
    if (transfers_ > 0)
      KeepForLater(activated);
    else
      activated();
  } else if (event->type() == QEvent::WindowDeactivate) {
    const bool focus_stays_here = QApplication::activeWindow() != nullptr;
    const auto deactivated = [this, focus_stays_here] { activations_.Deactivated(focus_stays_here); };
    if (transfers_ > 0)
      KeepForLater(deactivated);
    else
      deactivated();
  }
  return QWidget::event(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // The close box during a transfer: the window closes once the transfer is over.
  if (transfers_ > 0) {
    event->ignore();
    KeepForLater([this] { close(); });
    return;
  }
  QWidget::closeEvent(event);
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;
  if (activations_.FirstShown()) {
    KeepOnScreen();
    QueueActivation();
  }
}

void TForm1::KeepOnScreen() {
  const QScreen* screen = QGuiApplication::screenAt(kWindowPosition);
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect frame = frameGeometry();
  const QRect available = screen->availableGeometry();
  const ScreenArea placed =
      PlaceInside({frame.x(), frame.y(), frame.width(), frame.height()},
                  {available.x(), available.y(), available.width(), available.height()}, screen->devicePixelRatio());
  if (placed.x != frame.x() || placed.y != frame.y()) move(placed.x, placed.y);
}

}  // namespace vobisk
