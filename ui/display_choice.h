#pragma once

#include <string>

namespace vobisk {

// Where the window can be shown, decided before Qt starts: without a display Qt aborts before
// main can do anything, and calling programs rely on exit code 0.
struct DisplayChoice {
  enum class Kind {
    kAsConfigured,         // QT_QPA_PLATFORM is set, or both displays: Qt's own choice stands
    kX11WithFallback,      // DISPLAY alone: the X server, and no window if it cannot be reached
    kWaylandWithFallback,  // WAYLAND_DISPLAY alone: the compositor through Qt's Wayland plugin, and
                           // no window if it cannot be reached or the plugin is missing
    kNoDisplay,            // neither DISPLAY nor WAYLAND_DISPLAY
  } kind;
  std::string platform;  // what QT_QPA_PLATFORM is to be set to, empty to leave it
};

DisplayChoice ChooseDisplay(const char* qt_qpa_platform, const char* display, const char* wayland_display);

// The one line on standard error when there is no window: no display at all (before Qt starts),
// or the display chosen could not be used (Qt fell back to offscreen). Empty for kAsConfigured.
// `runs` tells whether "/run" still makes the update happen without the window.
std::string NoWindowNotice(DisplayChoice::Kind kind, const char* display, const char* wayland_display, bool runs);

}  // namespace vobisk
