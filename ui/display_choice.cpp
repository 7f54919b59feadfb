/*
 * Picks the Qt platform from the environment before Qt starts, and words the standard-error line
 * printed when no window can be shown.
 */
#include "ui/display_choice.h"

namespace vobisk {

namespace {
// An empty variable counts as unset.
bool Set(const char* value) { return value != nullptr && *value != '\0'; }
}  // namespace

DisplayChoice ChooseDisplay(const char* qt_qpa_platform, const char* display, const char* wayland_display) {
  // A set QT_QPA_PLATFORM, or both displays at once, leaves the choice to Qt, and the platform
  // stays empty.
  if (Set(qt_qpa_platform) || (Set(display) && Set(wayland_display))) return {DisplayChoice::Kind::kAsConfigured, {}};
  // Qt takes a list and uses the first platform that starts.
  if (Set(display)) return {DisplayChoice::Kind::kX11WithFallback, "xcb;offscreen"};
  if (Set(wayland_display)) return {DisplayChoice::Kind::kWaylandWithFallback, "wayland;offscreen"};
  return {DisplayChoice::Kind::kNoDisplay, "offscreen"};
}

std::string NoWindowNotice(DisplayChoice::Kind kind, const char* display, const char* wayland_display, bool runs) {
  std::string why;
  switch (kind) {
    case DisplayChoice::Kind::kAsConfigured: return {};
    case DisplayChoice::Kind::kNoDisplay: why = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"; break;
    case DisplayChoice::Kind::kX11WithFallback:
      why = std::string("the display ") + (display ? display : "") + " cannot be reached";
      break;
    case DisplayChoice::Kind::kWaylandWithFallback:
      why = std::string("the Wayland display ") + (wayland_display ? wayland_display : "") +
            " cannot be reached, or Qt's Wayland plugin is missing (qt6-wayland)";
      break;
  }
  // For example, kX11WithFallback with ":0" and runs true gives "vobisk-update: the display :0
  // cannot be reached; running /run without a window", followed by a newline.
  return "vobisk-update: " + why + (runs ? "; running /run without a window\n" : "; nothing to do without /run\n");
}

}  // namespace vobisk
