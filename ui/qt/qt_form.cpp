/*
 * Builds the fixed-size main window in Qt Widgets from the layout constants, then creates TForm1
 * and routes the controls' signals, the timer's ticks and the window's activation, show and close
 * events to it. TForm1 in turn drives the window through the FormView methods: caption, status
 * line, port list, file field, progress bar, message boxes, file dialog and timer.
 * CreateComponents runs before TForm1 is made, since every connection and setter uses the
 * component pointers. RunBeside, OnWindowThread and Post are how work on other threads, or
 * deferred work, reaches the window's event loop.
 */
#include "ui/qt/qt_form.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>
#include <QThread>
#include <atomic>
#include <thread>

#include "ui/file_name_text.h"
#include "ui/form_layout.h"
#include "ui/qt/named_combo_box_accessible.h"
#include "ui/window_placement.h"

namespace vobisk {

namespace {

using namespace layout;

// Converts the layout's plain rectangles and colours to Qt's types.
QRect Of(const Rect& r) { return {r.x, r.y, r.width, r.height}; }
QColor Of(const Color& c) { return {c.red, c.green, c.blue}; }

// The filter as Qt's dialog takes it: "fmw (*.fmw);;dat (*.dat);;All files (*)".
QString FileFilter() {
  QStringList choices;
  for (const FileChoice& choice : kFileChoices)
    choices << QString("%1 (%2)").arg(choice.name, QString(choice.pattern) == "*.*" ? "*" : choice.pattern);
  return choices.join(";;");
}

// The window's font is "MS Sans Serif" 8 pt (11 px), the banner's "Tahoma" bold 18 pt (24 px);
// where they are missing, the nearest sans-serif of the same pixel height stands in.
QFont Font(const QStringList& families, int pixel_height, bool bold) {
  QFont font;
  // The families are tried in list order, and the SansSerif hint guides the fallback when none is
  // installed. A pixel size keeps the height the same whatever the screen's DPI.
  font.setFamilies(families);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixel_height);
  font.setBold(bold);
  return font;
}
// In order of preference; the later families cover systems without the Windows fonts.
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
  // adjustSize fits the label to its text, so only the top-left of its layout rectangle is used.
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

}  // namespace

// The flags give a title bar with only a close button, and MSWindowsFixedSizeDialogHint asks
// Windows for a frame that cannot be resized.
QtForm1::QtForm1(const std::vector<std::string>& parameters, const Interrupt* stop, bool unseen, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
  // TForm1 is made second, so every component it can reach through the FormView methods already
  // exists.
  CreateComponents();
  form_ = std::make_unique<TForm1>(*this, parameters, stop, unseen);
}

QtForm1::~QtForm1() = default;

void QtForm1::CreateComponents() {
  setWindowTitle(QString::fromUtf8(kInitialCaption));
  // The layout rectangles are absolute positions in this client area.
  setFixedSize(kClientWidth, kClientHeight);
  move(kWindowLeft, kWindowTop);
  setFont(Font(kWindowFontFamilies, kWindowFontPixels, false));
  QPalette face = palette();
  // The window background takes the button colour, giving the whole client area the button-face
  // look.
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);
  setAutoFillBackground(true);

  Panel1 = RaisedPanel(this, Of(kPanel1));
  Panel2 = RaisedPanel(this, Of(kPanel2));

  CB_ComPotr = new DropDownComboBox(Panel1);
  CB_ComPotr->setEditable(true);
  CB_ComPotr->setInsertPolicy(QComboBox::NoInsert);  // typed text is not added to the list
  CB_ComPotr->setGeometry(Of(kPortBox));
  Label1 = AutoSizedLabel(Panel1, kPortLabel, Of(kPortLabelRect).topLeft());
  Label2 = AutoSizedLabel(Panel1, kFileLabel, Of(kFileLabelRect).topLeft());

  Label4 = new QLabel(QString::fromUtf8(kBanner), Panel2);
  Label4->setFont(Font(kBannerFontFamilies, kBannerFontPixels, true));
  QPalette banner = Label4->palette();
  banner.setColor(QPalette::WindowText, Of(kBannerText));
  banner.setColor(QPalette::Window, Of(kBannerBackground));
  Label4->setPalette(banner);
  // Without auto-fill the banner's background colour would not be painted, and the raised panel
  // would show through.
  Label4->setAutoFillBackground(true);
  Label4->move(Of(kBannerRect).topLeft());
  Label4->adjustSize();

  BT_Exit = Button(Panel2, kExitText, Of(kExitButton));

  E_Firmeware_filename = new ClickableLineEdit(Panel1);
  E_Firmeware_filename->setGeometry(Of(kFileField));

  // A label framed like a panel, so that setText on it sets the status line. The progress bar is
  // its child and is drawn over that text while it is visible.
  Panel_Info = new QLabel(this);
  Panel_Info->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel_Info->setLineWidth(1);
  Panel_Info->setGeometry(Of(kPanelInfo));
  Panel_Info->setAlignment(Qt::AlignCenter);
  Panel_Info->setFont(Font(kWindowFontFamilies, kStatusFontPixels, true));

  PB_UploadStatus = new QProgressBar(Panel_Info);
  PB_UploadStatus->setGeometry(Of(kProgressBar));
  // A range of 0 to 100, so SetProgressPosition passes percentages straight through. The bar stays
  // hidden until SetProgressVisible shows it.
  PB_UploadStatus->setRange(0, 100);
  PB_UploadStatus->setValue(0);
  PB_UploadStatus->setTextVisible(false);
  PB_UploadStatus->setFocusPolicy(Qt::NoFocus);
  PB_UploadStatus->hide();

  // Made once and reused by ChooseFile, which sets its folder before each exec.
  OD_Firmware_file = new QFileDialog(this);
  OD_Firmware_file->setFileMode(QFileDialog::AnyFile);  // a typed name need not exist
  OD_Firmware_file->setAcceptMode(QFileDialog::AcceptOpen);
  OD_Firmware_file->setNameFilter(FileFilter());
  OD_Firmware_file->setOption(QFileDialog::HideNameFilterDetails);
  // Qt's own dialog is used rather than the platform's.
  OD_Firmware_file->setOption(QFileDialog::DontUseNativeDialog);
  OD_Firmware_file->setSizeGripEnabled(true);

  BT_StartUpdate = Button(Panel2, kStartText, Of(kStartButton));

  CB_DirectUpload = new LeftTextCheckBox(QString::fromUtf8(kDirectUploadText), Panel1);
  CB_DirectUpload->setGeometry(Of(kDirectUpload));
  CB_DirectUpload->setToolTip(QString::fromUtf8(kDirectUploadHint));

  // Screen readers: the fields are named by their labels (the labels are their buddies), not by
  // their contents; the bar and the status line by names of their own.
  Label2->setBuddy(E_Firmeware_filename);
  Label1->setBuddy(CB_ComPotr);
  // From here on, Qt builds a NamedComboBoxAccessible for every DropDownComboBox, the port box
  // included, so the box is named by its label rather than by its text.
  NamedComboBoxAccessible::UseFor<DropDownComboBox>();
  E_Firmeware_filename->setAccessibleName(QString::fromUtf8(kFileLabel));
  CB_ComPotr->setAccessibleName(QString::fromUtf8(kPortLabel));
  PB_UploadStatus->setAccessibleName(QString::fromUtf8(kProgressName));
  Panel_Info->setAccessibleName(QString::fromUtf8(kStatusName));

  // The panels, the status line and the banner take no focus, so Tab walks only the input
  // controls.
  for (QWidget* passive : {static_cast<QWidget*>(Panel1), static_cast<QWidget*>(Panel2),
                           static_cast<QWidget*>(Panel_Info), static_cast<QWidget*>(Label4)})
    passive->setFocusPolicy(Qt::NoFocus);
  // Exit comes before Start, although Start stands above it.
  QWidget::setTabOrder(CB_ComPotr, E_Firmeware_filename);
  QWidget::setTabOrder(E_Firmeware_filename, CB_DirectUpload);
  QWidget::setTabOrder(CB_DirectUpload, BT_Exit);
  QWidget::setTabOrder(BT_Exit, BT_StartUpdate);
  CB_ComPotr->setFocus();

  // Each signal calls TForm1 through Form() when it fires. With this window as their context, the
  // connections end when the window is destroyed.
  connect(CB_ComPotr, &DropDownComboBox::DropDown, this, [this] { Form().CB_ComPotrDropDown(); });
  connect(E_Firmeware_filename, &ClickableLineEdit::Clicked, this, [this] { Form().E_Firmeware_filenameClick(); });
  connect(BT_StartUpdate, &QPushButton::clicked, this, [this] { Form().BT_StartUpdateClick(); });
  connect(BT_Exit, &QPushButton::clicked, this, [this] { Form().BT_ExitClick(); });
  // A precise timer keeps each interval close to the requested milliseconds. It starts only when
  // StartTicking is called.
  ticks_.setTimerType(Qt::PreciseTimer);
  connect(&ticks_, &QTimer::timeout, this, [this] { Form().TimerTicked(); });
}

void QtForm1::SetCaption(const std::string& text) {
  QString caption = QString::fromStdString(text);
  // "[*]" in a title is Qt's mark for unsaved changes; doubled it shows as it stands.
  caption.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
  setWindowTitle(caption);
}

void QtForm1::SetStatusText(const std::string& text) { Panel_Info->setText(QString::fromStdString(text)); }

void QtForm1::SetPortList(const std::vector<std::string>& names) {
  // Clearing the list keeps the box's text; with no port found, what the user typed stays.
  const QString text = CB_ComPotr->currentText();
  CB_ComPotr->clear();
  CB_ComPotr->setEditText(text);
  for (const std::string& name : names) CB_ComPotr->addItem(QString::fromStdString(name));
  // For example, if the user typed COM7 and no port is found, COM7 is saved, the list is cleared,
  // and COM7 is put back and left there. If ports are found, the first is selected and its text
  // replaces what was typed.
  if (CB_ComPotr->count() > 0) CB_ComPotr->setCurrentIndex(0);
}

void QtForm1::SetFileText(const std::string& text) { E_Firmeware_filename->setText(QString::fromStdString(text)); }

std::string QtForm1::FileNameBytes(const std::string& shown) const {
  // QFile::encodeName turns the shown name into the file system's 8-bit encoding, the bytes a file
  // is opened by.
  return QFile::encodeName(QString::fromStdString(shown)).toStdString();
}

std::string QtForm1::FileNameShown(const std::string& bytes) const { return FileNameForDisplay(bytes); }

void QtForm1::ShowMessage(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, QString(), QString::fromStdString(text), QMessageBox::Ok, this);
  // exec runs a nested event loop and returns only once the user has closed the box.
  box.exec();
}

void QtForm1::ShowError(const std::string& text) {
  QMessageBox box(QMessageBox::Critical, QString(), QString::fromStdString(text), QMessageBox::Ok, this);
  box.exec();
}

std::optional<ChosenFile> QtForm1::ChooseFile(const std::string& folder) {
  OD_Firmware_file->setDirectory(QString::fromStdString(folder));
  // A cancelled dialog, or an accepted one with no file selected, gives no result.
  if (OD_Firmware_file->exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = OD_Firmware_file->selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  // The chosen file is returned twice: as file-system bytes to open it by and as UTF-8 text to
  // show.
  return ChosenFile{QFile::encodeName(chosen.front()).toStdString(), chosen.front().toStdString()};
}

// The folder that holds the executable, not the working directory.
std::string QtForm1::ProgramFolder() const { return QCoreApplication::applicationDirPath().toStdString(); }

void QtForm1::StartTicking(int milliseconds) {
  ticks_.setInterval(milliseconds);
  // start on a running timer restarts it, so the countdown begins anew with the given interval.
  ticks_.start();
}

// Handles the events already queued and returns without waiting for more.
void QtForm1::ProcessPendingEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void QtForm1::RunBeside(const std::function<void()>& work) {
  // work runs on a new thread while this thread serves the event loop until done is set. done and
  // work live on this stack, so the thread is joined before returning.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
    // The empty queued call posts an event to the window's thread, so WaitForMoreEvents returns
    // and the loop sees done.
    QMetaObject::invokeMethod(
        this, [] {}, Qt::QueuedConnection);  // wakes the wait below
  });
  // Paint events, the window system's messages (pings, exposes) and the work's calls to the window
  // are served; user input stays queued for afterwards, as in a window that is busy.
  while (!done) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
  worker.join();
  // The window system's queue looks at the input it kept back only when woken again.
  QAbstractEventDispatcher::instance()->wakeUp();
}

void QtForm1::OnWindowThread(const std::function<void()>& call) {
  // On the window's own thread the call runs at once, since a blocking queued call from that
  // thread would wait on itself. From any other thread the caller waits until the window's thread
  // has run it.
  if (QThread::currentThread() == thread())
    call();
  else
    QMetaObject::invokeMethod(this, call, Qt::BlockingQueuedConnection);
}

void QtForm1::Post(std::function<void()> action) {
  // Queued even on the window's thread: the action runs later from the event loop, after the
  // caller has returned.
  QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection);
}

bool QtForm1::event(QEvent* event) {
  // Activation changes are passed to TForm1, and the base class still handles the event
  // afterwards.
  if (event->type() == QEvent::WindowActivate)
    Form().Activated();
  else if (event->type() == QEvent::WindowDeactivate)
    Form().Deactivated(QApplication::activeWindow() != nullptr);
  return QWidget::event(event);
}

void QtForm1::closeEvent(QCloseEvent* event) {
  // When TForm1 refuses, ignoring the event leaves the window open.
  if (!Form().CloseRequested()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void QtForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous shows come from the window system, such as a restore from minimised; only the
  // program's own show places the window and tells TForm1.
  if (event->spontaneous()) return;
  // placed_ limits the on-screen check to the first show, so a later position chosen by the user
  // is kept.
  if (!placed_) {
    placed_ = true;
    KeepOnScreen();
  }
  Form().Shown();
}

void QtForm1::KeepOnScreen() {
  // The screen is picked by the requested top-left corner, falling back to the primary screen;
  // with no screen at all, the window stays where it is.
  const QScreen* screen = QGuiApplication::screenAt(QPoint(kWindowLeft, kWindowTop));
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect frame = frameGeometry();
  const QRect available = screen->availableGeometry();
  const ScreenArea placed =
      PlaceInside({frame.x(), frame.y(), frame.width(), frame.height()},
                  {available.x(), available.y(), available.width(), available.height()}, screen->devicePixelRatio());
  // The window moves only when PlaceInside changed the position.
  if (placed.x != frame.x() || placed.y != frame.y()) move(placed.x, placed.y);
}

}  // namespace vobisk
