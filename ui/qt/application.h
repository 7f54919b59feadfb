#pragma once

#include <QApplication>
#include <functional>

namespace vobisk {

// The application object. An exception that escapes an event handler is shown and the event
// loop goes on; one that escapes the program's start or its loop is shown by main.
class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);

  // How an exception's message is shown; the main window sets it, so that the box is one of its
  // own modal windows. Before that, a plain message box shows it.
  void SetExceptionDisplay(std::function<void(const QString&)> display);
  void ShowException(const QString& message);

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  std::function<void(const QString&)> display_;
};

// Lets a window show the exceptions that escape handlers as its own modal message boxes while
// this object lives; afterwards the plain display is back (the window may be gone by then).
class ExceptionDisplayScope {
 public:
  ExceptionDisplayScope(TApplication& application, std::function<void(const QString&)> display);
  ~ExceptionDisplayScope();
  ExceptionDisplayScope(const ExceptionDisplayScope&) = delete;
  ExceptionDisplayScope& operator=(const ExceptionDisplayScope&) = delete;

 private:
  TApplication& application_;
};

// Qt's own translations for the parts Qt draws (the file dialog, the message box's button, the
// fields' context menus), in the language of the system (QLocale's default) where Qt has one:
// the window's own texts are Russian whatever the system's language.
void InstallQtTranslations(QCoreApplication& application);

}  // namespace vobisk
