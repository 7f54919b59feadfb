/*
 * Checks the update window through its Qt form: geometry, texts, fonts and colours at creation,
 * tab order, which keys press buttons or open the file dialog, the caption derived from the file
 * field, the check box's hit areas, firmware lookup in the current folder, accessibility names,
 * Qt's translations and the display of handler exceptions. Tests that show the form or press Start
 * run with an empty temporary folder as the current directory. Where a ModalCloser is made, it
 * answers the message boxes and file dialogs the form opens, since each would otherwise block the
 * test in its own modal loop.
 */
#include "ui/qt/qt_form.h"

#include <dirent.h>

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFontInfo>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>
#include <QWindow>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/temp_dir.h"
#include "tests/ui/modal_closer.h"
#include "ui/qt/application.h"

namespace vobisk {
namespace {

using test::ModalCloser;
using test::RunEventsFor;
using test::RunEventsUntil;
using test::ScopedCwd;
using test::TempDir;

// Turns UTF-8 literals, the Cyrillic expectations included, into QString for comparison with
// widget texts.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(MainForm, StateAtCreation) {
  QtForm1 form;
  EXPECT_EQ(form.windowTitle(), U("Обновление ПО"));
  EXPECT_EQ(form.size(), QSize(317, 131));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());  // the user cannot resize it
  EXPECT_EQ(form.pos(), QPoint(713, 315));
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  // Equal Window and Button colours mean the form's background is painted in the button face
  // colour.
  EXPECT_EQ(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));

  struct Placed {
    QWidget* widget;
    QRect geometry;
  };
  // Geometries are in parent coordinates: the three panels tile the 317x131 client area (185+132
  // wide, 106+25 high), and the other controls lie inside their panels, as the parent checks below
  // confirm.
  const Placed layout[] = {
      {form.Panel1, {0, 0, 185, 106}},         {form.Panel2, {185, 0, 132, 106}},
      {form.Panel_Info, {0, 106, 317, 25}},    {form.E_Firmeware_filename, {40, 17, 129, 21}},
      {form.CB_ComPotr, {41, 49, 128, 21}},    {form.CB_DirectUpload, {8, 80, 161, 17}},
      {form.BT_StartUpdate, {24, 45, 81, 25}}, {form.BT_Exit, {24, 74, 81, 25}},
      {form.PB_UploadStatus, {8, 4, 303, 16}},
  };
  for (const Placed& p : layout) {
    // The class name narrows down which entry failed, since the table holds only pointers.
    SCOPED_TRACE(p.widget->metaObject()->className());
    EXPECT_EQ(p.widget->geometry(), p.geometry);
  }
  EXPECT_EQ(form.Label2->pos(), QPoint(7, 20));
  EXPECT_EQ(form.Label1->pos(), QPoint(9, 52));
  EXPECT_EQ(form.Label4->pos(), QPoint(8, 10));
  EXPECT_EQ(form.CB_ComPotr->parentWidget(), form.Panel1);
  EXPECT_EQ(form.BT_StartUpdate->parentWidget(), form.Panel2);
  EXPECT_EQ(form.PB_UploadStatus->parentWidget(), form.Panel_Info);

  EXPECT_EQ(form.Label2->text(), U("Файл"));
  EXPECT_EQ(form.Label1->text(), U("Порт"));
  EXPECT_EQ(form.Label4->text(), U("   Vobisk   "));
  EXPECT_EQ(form.BT_StartUpdate->text(), U("Пуск"));
  EXPECT_EQ(form.BT_Exit->text(), U("Выход"));
  EXPECT_EQ(form.CB_DirectUpload->text(), U("Ручной запуск загрузчика"));
  EXPECT_EQ(form.CB_DirectUpload->toolTip(),
            U("Установить, если Bootloader будет активирован вручную при включении питания, в случае "
              "повреждения основной программы"));
  EXPECT_TRUE(form.BT_StartUpdate->toolTip().isEmpty());
  EXPECT_TRUE(form.E_Firmeware_filename->text().isEmpty());
  // The port box starts with no items and no current item (index -1), yet it is editable so a port
  // name can be typed.
  EXPECT_TRUE(form.CB_ComPotr->currentText().isEmpty());
  EXPECT_EQ(form.CB_ComPotr->count(), 0);
  EXPECT_EQ(form.CB_ComPotr->currentIndex(), -1);
  EXPECT_TRUE(form.CB_ComPotr->isEditable());
  EXPECT_FALSE(form.CB_DirectUpload->isChecked());
  EXPECT_TRUE(form.Panel_Info->text().isEmpty());

  // Fonts are given in pixels: 11 for the form, 13 bold for the status line, 24 bold for the title
  // label.
  EXPECT_EQ(form.font().pixelSize(), 11);
  EXPECT_FALSE(form.font().bold());
  EXPECT_EQ(form.Panel_Info->font().pixelSize(), 13);
  EXPECT_TRUE(form.Panel_Info->font().bold());
  EXPECT_EQ(form.Panel_Info->alignment(), Qt::AlignCenter);
  EXPECT_EQ(form.Label4->font().pixelSize(), 24);
  EXPECT_TRUE(form.Label4->font().bold());
  EXPECT_EQ(form.Label4->palette().color(QPalette::WindowText), QColor(255, 128, 0));
  EXPECT_EQ(form.Label4->palette().color(QPalette::Window), QColor(128, 0, 0));
  EXPECT_TRUE(form.Label4->autoFillBackground());
  EXPECT_EQ(QFontInfo(form.font()).pixelSize(), 11);  // a real font of that height stands in

  // The cast gives the initializer list one element type, because Panel_Info is not declared with
  // the same type as the other two panels.
  for (QFrame* panel : {form.Panel1, form.Panel2, static_cast<QFrame*>(form.Panel_Info)}) {
    EXPECT_EQ(panel->frameShape(), QFrame::Panel);
    EXPECT_EQ(panel->frameShadow(), QFrame::Raised);
    EXPECT_EQ(panel->lineWidth(), 1);
  }

  // isVisibleTo works before the form is shown, so this tells that the bar is hidden in its own
  // right and not just because the window is.
  EXPECT_FALSE(form.PB_UploadStatus->isVisibleTo(&form));
  EXPECT_EQ(form.PB_UploadStatus->minimum(), 0);
  EXPECT_EQ(form.PB_UploadStatus->maximum(), 100);
  EXPECT_EQ(form.PB_UploadStatus->value(), 0);
  EXPECT_EQ(form.PB_UploadStatus->focusPolicy(), Qt::NoFocus);

  // Neither button is default or auto-default, which is why Enter in a text field presses nothing
  // (see EnterAndEscapePressNoButton).
  for (QPushButton* button : {form.BT_StartUpdate, form.BT_Exit}) {
    EXPECT_FALSE(button->isDefault());
    EXPECT_FALSE(button->autoDefault());
  }
  // The timer starts switched off with a 1000 ms interval; the port object already exists but is
  // closed.
  EXPECT_FALSE(form.Form().UploadDelayTimer.Enabled());
  EXPECT_EQ(form.Form().UploadDelayTimer.Interval(), 1000);
  ASSERT_NE(form.Form().ComPort, nullptr);
  EXPECT_FALSE(form.Form().ComPort->IsOpen());
}

TEST(MainForm, KeyboardOrderAndFirstFocus) {
  TempDir empty;
  ScopedCwd cwd(empty.path());
  QtForm1 form;
  form.show();
  // Focus arrives only once the event loop has activated the window, hence the wait of up to 1000
  // ms before the first check.
  ASSERT_TRUE(RunEventsUntil([&] { return QApplication::focusWidget() != nullptr; }, 1000));
  EXPECT_EQ(QApplication::focusWidget(), form.CB_ComPotr);

  // The expected order puts Exit before Start and wraps back to the port box, which had the first
  // focus.
  const QWidget* expected[] = {form.E_Firmeware_filename, form.CB_DirectUpload, form.BT_Exit, form.BT_StartUpdate,
                               form.CB_ComPotr};
  for (const QWidget* next : expected) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next);
  }
}

TEST(MainForm, EnterPressesTheFocusedButton) {
  TempDir empty;
  ScopedCwd cwd(empty.path());
  QtForm1 form;
  form.show();
  RunEventsFor(50);
  ModalCloser user;  // Start finds no port and says so
  QSignalSpy start(form.BT_StartUpdate, &QPushButton::clicked);
  form.BT_StartUpdate->setFocus();
  QTest::keyClick(form.BT_StartUpdate, Qt::Key_Return);
  QTest::keyClick(form.BT_StartUpdate, Qt::Key_Enter, Qt::KeypadModifier);
  QTest::keyClick(form.BT_StartUpdate, Qt::Key_Space);
  // Return, keypad Enter and Space each click the focused Start button, one click per key.
  EXPECT_EQ(start.count(), 3);
  form.BT_Exit->setFocus();
  QTest::keyClick(form.BT_Exit, Qt::Key_Return);
  // Return on the focused Exit button hides the window at once, with no further event processing.
  EXPECT_FALSE(form.isVisible());
}

TEST(MainForm, EnterAndEscapePressNoButton) {
  TempDir empty;
  ScopedCwd cwd(empty.path());
  QtForm1 form;
  form.show();
  RunEventsFor(50);
  QSignalSpy start(form.BT_StartUpdate, &QPushButton::clicked);
  QSignalSpy exit(form.BT_Exit, &QPushButton::clicked);
  // Both text fields are tried with Return, Enter and Escape; none of the six presses reaches a
  // button or closes the window.
  for (QWidget* field : {static_cast<QWidget*>(form.E_Firmeware_filename), static_cast<QWidget*>(form.CB_ComPotr)}) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Enter);
    QTest::keyClick(field, Qt::Key_Escape);
  }
  EXPECT_EQ(start.count(), 0);
  EXPECT_EQ(exit.count(), 0);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.CB_ComPotr->count(), 0);  // typed text is not added to the list
}

TEST(MainForm, CaptionFollowsTheFileField) {
  struct Case {
    const char* field;
    const char* caption;
  };
  // Only the part after the last backslash, slash or drive colon follows the fixed prefix. For
  // example, "C:dev.fmw" gives dev.fmw, and a trailing backslash or an empty field gives an empty
  // name.
  const Case cases[] = {
      {"C:\\fw\\dev.fmw", "Обновление ПО - dev.fmw"},
      {"C:dev.fmw", "Обновление ПО - dev.fmw"},
      {"C:\\fw\\", "Обновление ПО - "},
      {"", "Обновление ПО - "},
      {"/home/service/прошивки/dev.fmw", "Обновление ПО - dev.fmw"},
      {"dev.fmw", "Обновление ПО - dev.fmw"},
      {"прошивка.fmw", "Обновление ПО - прошивка.fmw"},
  };
  QtForm1 form;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    form.E_Firmeware_filename->setText(U(c.field));
    // The title is recomputed only by this call; setText alone leaves it unchanged.
    form.Form().UpdateCaption();
    EXPECT_EQ(form.windowTitle(), U(c.caption));
  }
  // Typing alone does not change it.
  QTest::keyClicks(form.E_Firmeware_filename, "x");
  // The title still names the last case's file even though the field now ends in an x.
  EXPECT_EQ(form.windowTitle(), U("Обновление ПО - прошивка.fmw"));

  // Qt's unsaved-changes mark "[*]" in a name is shown as it stands.
  form.show();
  form.E_Firmeware_filename->setText(U("fw [*] v2.fmw"));
  form.Form().UpdateCaption();
  // The native window's title is read, which needs the form shown first, since only then does a
  // window handle exist.
  EXPECT_EQ(form.windowHandle()->title(), U("Обновление ПО - fw [*] v2.fmw"));
}

TEST(MainForm, TheCheckBoxTakesClicksOnItsTextAndItsBoxOnly) {
  QtForm1 form;
  form.show();
  RunEventsFor(20);
  LeftTextCheckBox& box = *form.CB_DirectUpload;
  // Both rectangles are in the check box's own coordinates; the asserts below require a gap wider
  // than 4 pixels so that its midpoint lies clear of the text and of the box.
  const QRect text = box.TextRect(), mark = box.BoxRect();
  ASSERT_LT(text.right() + 4, mark.left()) << "a gap between the text and the box";
  EXPECT_LE(text.left(), 2) << "the text stands at the left edge";
  EXPECT_EQ(mark.right(), box.width() - 1) << "the box at the right end";
  struct Case {
    const char* where;
    QPoint at;
    bool toggles;
  };
  const Case cases[] = {
      {"first pixels of the text", {text.left() + 1, box.height() / 2}, true},
      {"end of the text", {text.right() - 1, box.height() / 2}, true},
      {"the gap", {(text.right() + mark.left()) / 2, box.height() / 2}, false},
      {"the box", mark.center(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const bool before = box.isChecked();
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, c.at);
    // Each click is judged against the state just before it, so the cases do not depend on one
    // another's outcome.
    EXPECT_EQ(box.isChecked() != before, c.toggles);
  }
}

// The entries of dir in the order the file system lists them.
std::vector<std::string> DirectoryOrder(const std::filesystem::path& dir) {
  // readdir lists entries, "." and ".." included, in the file system's own order, which need not
  // be alphabetical; the caller filters them itself.
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  return names;
}

TEST(MainForm, FindFirmwareFileTakesTheFirstEntryInDirectoryOrder) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  QtForm1 form;

  // None: the field keeps its text, the caption is computed from it.
  form.E_Firmeware_filename->setText("C:\\chosen\\old.fmw");
  form.Form().FindFirmwareFile();
  EXPECT_EQ(form.E_Firmeware_filename->text(), "C:\\chosen\\old.fmw");
  EXPECT_EQ(form.windowTitle(), U("Обновление ПО - old.fmw"));

  // Several, among them a directory, a hidden file and other names: the first listed wins, and
  // it replaces the earlier choice.
  for (const char* name : {"b.fmw", "a.fmw", ".hidden.fmw", "notes.txt", "c.FMW", "x.fmwx"}) dir.Write(name, "00 00");
  std::filesystem::create_directory(dir / "folder.fmw");
  std::string first;
  // The expected winner is computed from the real listing rather than fixed in the test, because
  // the lookup takes the first candidate as the directory lists it.
  for (const std::string& name : DirectoryOrder(dir.path())) {
    // Only notes.txt and x.fmwx are passed over, so the hidden file, the upper-case extension and
    // the directory folder.fmw all count as candidates.
    if (name != "notes.txt" && name != "x.fmwx" && name != "." && name != "..") {
      first = name;
      break;
    }
  }
  // The second lookup replaces the earlier full path with the bare name of the entry found.
  form.Form().FindFirmwareFile();
  EXPECT_EQ(form.E_Firmeware_filename->text().toStdString(), first);
  EXPECT_EQ(form.windowTitle(), U("Обновление ПО - ") + QString::fromStdString(first));
}

TEST(MainForm, FindFirmwareFileCountsADirectory) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  std::filesystem::create_directory(dir / "x.fmw");
  dir.Write("readme.txt", "");
  QtForm1 form;
  form.Form().FindFirmwareFile();
  EXPECT_EQ(form.E_Firmeware_filename->text(), "x.fmw");
}

TEST(MainForm, FileDialogConfirmedAndCancelled) {
  TempDir dir;
  const std::filesystem::path chosen = dir.Write("dev.fmw", "00 00");
  QtForm1 form;
  ModalCloser user;
  QString opened_in;
  QStringList filters;
  // The hook runs inside the dialog's modal loop, records how the dialog was opened, then confirms
  // by typing the path into Qt's own fileNameEdit and accepting.
  user.on_file_dialog = [&](QFileDialog& dialog) {
    opened_in = dialog.directory().absolutePath();
    filters = dialog.nameFilters();
    EXPECT_EQ(dialog.selectedNameFilter(), "fmw");  // shown by name alone
    // The user types the file's path into the name field and confirms.
    auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(chosen.string()));
    static_cast<QDialog&>(dialog).accept();
  };
  // A click in the file field opens the dialog, and the click returns only after the dialog has
  // closed, so the results can be checked directly.
  QTest::mouseClick(form.E_Firmeware_filename, Qt::LeftButton);
  EXPECT_EQ(opened_in, QCoreApplication::applicationDirPath());
  // There are three filters in this order, the last matching every file.
  EXPECT_EQ(filters, QStringList({"fmw (*.fmw)", "dat (*.dat)", "All files (*)"}));
  EXPECT_EQ(form.E_Firmeware_filename->text().toStdString(), chosen.string());
  EXPECT_EQ(form.windowTitle(), U("Обновление ПО - dev.fmw"));

  // Rejecting leaves both the field and the title as the accepted choice left them.
  user.on_file_dialog = [](QFileDialog& dialog) { dialog.reject(); };
  QTest::mouseClick(form.E_Firmeware_filename, Qt::LeftButton);
  EXPECT_EQ(form.E_Firmeware_filename->text().toStdString(), chosen.string());
  EXPECT_EQ(form.windowTitle(), U("Обновление ПО - dev.fmw"));
}

// What a screen reader is told of each control: its role and its name, the fields named by their
// labels (whose buddies they are), not by what they hold.
TEST(MainForm, EveryControlHasTheNameAScreenReaderSpeaks) {
  QtForm1 form;
  form.show();
  form.CB_ComPotr->addItem("COM3");
  form.CB_ComPotr->setEditText("COM3");
  form.E_Firmeware_filename->setText("demo.fmw");
  struct Case {
    QWidget* control;
    QAccessible::Role role;
    const char* name;
  };
  const Case cases[] = {
      {form.E_Firmeware_filename, QAccessible::EditableText, "Файл"},
      {form.CB_ComPotr, QAccessible::ComboBox, "Порт"},
      {form.CB_DirectUpload, QAccessible::CheckBox, "Ручной запуск загрузчика"},
      {form.BT_StartUpdate, QAccessible::Button, "Пуск"},
      {form.BT_Exit, QAccessible::Button, "Выход"},
      {form.PB_UploadStatus, QAccessible::ProgressBar, "Ход обновления"},
      {form.Panel_Info, QAccessible::StaticText, "Состояние обновления"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(c.control);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), c.role);
    EXPECT_EQ(accessible->text(QAccessible::Name), U(c.name));
  }
  EXPECT_EQ(form.Label2->buddy(), form.E_Firmeware_filename);
  EXPECT_EQ(form.Label1->buddy(), form.CB_ComPotr);
  // What the port box holds is its value, and it still drops down for a screen reader.
  QAccessibleInterface* port = QAccessible::queryAccessibleInterface(form.CB_ComPotr);
  EXPECT_EQ(port->text(QAccessible::Value), "COM3");
  EXPECT_TRUE(port->state().editable);
  // A single Label relation, pointing at Label1, ties the port box to its label.
  const auto relations = port->relations(QAccessible::Label);
  ASSERT_EQ(relations.size(), 1);
  EXPECT_EQ(relations.front().first->object(), form.Label1);
  ASSERT_NE(port->actionInterface(), nullptr);
  // The show-menu action opens the drop-down list; it is hidden again afterwards so no popup
  // outlives the test.
  port->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
  EXPECT_TRUE(form.CB_ComPotr->view()->isVisible());
  form.CB_ComPotr->hidePopup();
}

TEST(MainForm, TheFileDialogOpensFromTheKeyboardInTheFileField) {
  QtForm1 form;
  form.show();
  ModalCloser user;
  int opened = 0;
  user.on_file_dialog = [&](QFileDialog& dialog) {
    ++opened;
    dialog.reject();
  };
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool opens;
  };
  const Case cases[] = {
      {Qt::Key_F4, Qt::NoModifier, true},         {Qt::Key_Down, Qt::AltModifier, true},
      {Qt::Key_O, Qt::ControlModifier, true},     {Qt::Key_Return, Qt::NoModifier, false},
      {Qt::Key_Enter, Qt::KeypadModifier, false}, {Qt::Key_Space, Qt::NoModifier, false},
      {Qt::Key_Down, Qt::NoModifier, false},      {Qt::Key_Escape, Qt::NoModifier, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
    // The counter is reset for each key, so each case counts only the dialogs its own key opened.
    opened = 0;
    form.E_Firmeware_filename->setFocus();
    QTest::keyClick(form.E_Firmeware_filename, c.key, c.modifiers);
    // 50 ms of events also covers a dialog queued for later, not only one opened during the key
    // press.
    RunEventsFor(50);
    EXPECT_EQ(opened, c.opens ? 1 : 0);
    EXPECT_TRUE(form.isVisible()) << "Escape closes nothing";
  }
}

// The parts Qt draws speak the system's language through Qt's own catalogue; the window's own
// texts stay Russian whatever it is.
TEST(MainForm, QtsOwnPartsFollowTheSystemsLanguage) {
  const QLocale before;
  // Russian becomes the default locale before InstallQtTranslations, so the catalogue it installs
  // matches that locale; the previous locale is kept in before.
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  InstallQtTranslations(*QCoreApplication::instance());
  QtForm1 form;
  ModalCloser user;
  QStringList box_buttons, dialog_buttons;
  user.on_message_box = [&](QMessageBox& box) {
    for (QAbstractButton* button : box.buttons()) box_buttons << button->text();
  };
  user.on_file_dialog = [&](QFileDialog& dialog) {
    for (QAbstractButton* button : dialog.findChild<QDialogButtonBox*>()->buttons()) dialog_buttons << button->text();
    dialog.reject();
  };
  form.ShowMessage("Файл не найден");
  QTest::mouseClick(form.E_Firmeware_filename, Qt::LeftButton);
  // Every translator parented to the application is removed and deleted and the locale restored
  // before the checks, so later tests see Qt's untranslated texts again.
  for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
    QCoreApplication::removeTranslator(translator);
    delete translator;
  }
  QLocale::setDefault(before);
  // The box's single button passes with either the translated or the untranslated spelling of OK.
  EXPECT_TRUE(box_buttons == QStringList{U("ОК")} || box_buttons == QStringList{"OK"})
      << box_buttons.join(",").toStdString();
  // Ampersands mark mnemonics in button texts and are removed before comparing.
  dialog_buttons.replaceInStrings("&", "");
  EXPECT_TRUE(dialog_buttons.contains(U("Открыть"))) << dialog_buttons.join(",").toStdString();
  EXPECT_TRUE(dialog_buttons.contains(U("Отмена"))) << dialog_buttons.join(",").toStdString();
  // The message text is the window's own and is recorded exactly as passed to ShowMessage.
  EXPECT_EQ(user.texts, QStringList{U("Файл не найден")});
}

TEST(MainForm, ExitClosesTheWindow) {
  TempDir empty;
  ScopedCwd cwd(empty.path());
  QtForm1 form;
  form.show();
  RunEventsFor(20);
  // Clicking Exit hides the window at once.
  QTest::mouseClick(form.BT_Exit, Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
}

TEST(MainForm, ExceptionInAHandlerIsShownAndTheLoopGoesOn) {
  TempDir empty;
  ScopedCwd cwd(empty.path());
  QtForm1 form;
  ModalCloser user;
  {
    // While this scope lives, an exception escaping an event handler is passed to the form's
    // ShowException; ModalCloser records and dismisses the box it shows.
    const ExceptionDisplayScope shown_by_form(*static_cast<TApplication*>(qApp),
                                              [&](const QString& m) { form.Form().ShowException(m.toStdString()); });
    // The throwing handler runs at the first loop pass; the 50 ms timer firing afterwards shows
    // that the loop went on.
    QTimer::singleShot(0, &form, [] { throw std::runtime_error("handler failed"); });
    bool later = false;
    QTimer::singleShot(50, &form, [&] { later = true; });
    EXPECT_TRUE(RunEventsUntil([&] { return later; }, 2000));
  }
  EXPECT_EQ(user.texts, QStringList{"handler failed"});
  // value(0) gives a default icon when nothing was recorded, so an empty list fails the comparison
  // instead of indexing out of range.
  EXPECT_EQ(user.icons.value(0), QMessageBox::Critical);
}

}  // namespace
}  // namespace vobisk
