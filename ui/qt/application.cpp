/*
 * TApplication catches exceptions at event dispatch and hands their messages to ShowException.
 * ShowException uses the display an ExceptionDisplayScope set, else a plain critical box. The
 * scope's destructor clears that display again.
 */
#include "ui/qt/application.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>
#include <exception>

namespace vobisk {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void TApplication::SetExceptionDisplay(std::function<void(const QString&)> display) { display_ = std::move(display); }

void TApplication::ShowException(const QString& message) {
  if (display_) {
    display_(message);
    return;
  }
  QMessageBox box(QMessageBox::Critical, QString(), message, QMessageBox::Ok);
  box.exec();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    // Catching here keeps the event loop running after a handler throws.
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowException(QString::fromLocal8Bit(error.what()));
  } catch (...) {
    // An exception that is no std::exception shows an empty message.
    ShowException(QString());
  }
  // After an exception the event counts as not handled.
  return false;
}

ExceptionDisplayScope::ExceptionDisplayScope(TApplication& application, std::function<void(const QString&)> display)
    : application_(application) {
  application_.SetExceptionDisplay(std::move(display));
}

ExceptionDisplayScope::~ExceptionDisplayScope() { application_.SetExceptionDisplay(nullptr); }

void InstallQtTranslations(QCoreApplication& application) {
  // The translator is parented to the application; it is deleted at once when its file does not
  // load, since it was never installed.
  auto* translator = new QTranslator(&application);
  if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
  else
    delete translator;
}

}  // namespace vobisk
