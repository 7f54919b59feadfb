#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "serial/interrupt.h"
#include "serial/standard_descriptors.h"
#include "serial/stop_signals.h"
#include "ui/command_line.h"
#include "ui/display_startup.h"
#include "ui/qt/application.h"
#include "ui/qt/held_qt_messages.h"
#include "ui/qt/qt_form.h"
#include "version/project_version.h"

namespace {
// How often the event loop looks for a stop request (a signal); the port's waits see it at once.
constexpr int kStopCheckMs = 50;
}  // namespace

// The exit code is 0 whatever happened: calling programs rely on it and read the outcome from the
// trace lines on standard output.
int main(int argc, char** argv) {
  // Before anything is opened: a port must never become the standard output.
  vobisk::EnsureStandardDescriptors();
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("vobisk-update %s\n", vobisk::kProjectVersion);
    return 0;
  }
  // SIGINT, SIGTERM and SIGHUP end a transfer at once and the program soon after, with the port
  // closed, unlocked and its settings restored; SIGPIPE is ignored (a trace line nobody reads is
  // dropped and the run goes on).
  vobisk::Interrupt stop;
  vobisk::RouteStopSignals(stop);

  const std::vector<std::string> parameters = vobisk::ProgramParameters(argc, argv);
  // Nobody could use the window without a display; a calling program's "/run" still gets its
  // update. (Qt would abort before the loop without one, exit code 134.)
  const std::optional<vobisk::DisplayChoice> display = vobisk::PrepareDisplay(vobisk::ReadSwitches(parameters));
  if (!display) return 0;

  std::optional<vobisk::HeldQtMessages> platform_messages(std::in_place);
  vobisk::TApplication application(argc, argv);
  // Qt fell back to no window: its own words on the platform it could not start give way to ours.
  if (display->kind != vobisk::DisplayChoice::Kind::kNoDisplay &&
      QGuiApplication::platformName() == QStringLiteral("offscreen")) {
    platform_messages->Drop();
    std::fputs(vobisk::NoWindowNotice(display->kind, std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                                      vobisk::ReadSwitches(parameters).run_on_activation)
                   .c_str(),
               stderr);
  }
  platform_messages.reset();
  vobisk::InstallQtTranslations(application);
  QTimer stop_watch;
  QObject::connect(&stop_watch, &QTimer::timeout, [&stop] {
    if (stop.Triggered()) QCoreApplication::exit(0);
  });
  stop_watch.start(kStopCheckMs);

  try {
    // Offscreen, nobody sees the window: its boxes go to standard error and it ends after its run.
    const QString platform = QGuiApplication::platformName();
    const bool unseen = platform == QStringLiteral("offscreen") || platform == QStringLiteral("minimal");
    vobisk::QtForm1 form(parameters, &stop, unseen);
    // While the window lives, exceptions from handlers show as its own message boxes.
    const vobisk::ExceptionDisplayScope shown_by_form(
        application, [&form](const QString& message) { form.Form().ShowException(message.toStdString()); });
    form.show();
    application.exec();
  } catch (const std::exception& error) {
    application.ShowException(QString::fromLocal8Bit(error.what()));
  } catch (...) {
    application.ShowException(QString());
  }
  return 0;
}
