#pragma once

#include <string>

namespace vobisk {

// Where the window can be shown, decided before Qt starts: without a display Qt aborts before
// main can do anything, and calling programs rely on exit code 0.
struct DisplayChoice {
  enum class Kind {
    kAsConfigured,     // QT_QPA_PLATFORM is set, or a Wayland display: Qt's own choice stands
    kX11WithFallback,  // DISPLAY is set: the X server, and no window if it cannot be reached
    kNoDisplay,        // neither DISPLAY nor WAYLAND_DISPLAY
  } kind;
  std::string platform;  // what QT_QPA_PLATFORM is to be set to, empty to leave it
};

DisplayChoice ChooseDisplay(const char* qt_qpa_platform, const char* display, const char* wayland_display);

}  // namespace vobisk
