#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "serial/interrupt.h"
#include "serial/stop_signals.h"
#include "ui/application.h"
#include "ui/command_line.h"
#include "ui/display_choice.h"
#include "ui/main_form.h"
#include "version/project_version.h"

namespace {
// How often the event loop looks for a stop request (a signal); the port's waits see it at once.
constexpr int kStopCheckMs = 50;
}  // namespace

// The exit code is 0 whatever happened: calling programs rely on it and read the outcome from the
// trace lines on standard output.
int main(int argc, char** argv) {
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
  const vobisk::DisplayChoice display =
      vobisk::ChooseDisplay(std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
  if (display.kind == vobisk::DisplayChoice::Kind::kNoDisplay) {
    // Nobody could use the window; a calling program's "/run" still gets its update.
    if (!vobisk::ReadSwitches(parameters).run_on_activation) {
      std::fputs("vobisk-update: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); nothing to do without /run\n",
                 stderr);
      return 0;
    }
    std::fputs(
        "vobisk-update: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); running /run without a window\n",
        stderr);
  }
  if (!display.platform.empty()) ::setenv("QT_QPA_PLATFORM", display.platform.c_str(), 1);

  vobisk::TApplication application(argc, argv);
  if (display.kind == vobisk::DisplayChoice::Kind::kX11WithFallback &&
      QGuiApplication::platformName() == QStringLiteral("offscreen")) {
    std::fprintf(stderr, "vobisk-update: the display %s cannot be reached; running without a window\n",
                 std::getenv("DISPLAY"));
  }
  QTimer stop_watch;
  QObject::connect(&stop_watch, &QTimer::timeout, [&stop] {
    if (stop.Triggered()) QCoreApplication::exit(0);
  });
  stop_watch.start(kStopCheckMs);

  try {
    vobisk::TForm1 form(parameters, &stop);
    // While the window lives, exceptions from handlers show as its own message boxes.
    const vobisk::ExceptionDisplayScope shown_by_form(application,
                                                      [&form](const QString& message) { form.ShowException(message); });
    form.show();
    application.exec();
  } catch (const std::exception& error) {
    application.ShowException(QString::fromLocal8Bit(error.what()));
  } catch (...) {
    application.ShowException(QString());
  }
  return 0;
}
