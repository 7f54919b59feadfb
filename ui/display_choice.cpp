#include "ui/display_choice.h"

namespace vobisk {

namespace {
bool Set(const char* value) { return value != nullptr && *value != '\0'; }
}  // namespace

DisplayChoice ChooseDisplay(const char* qt_qpa_platform, const char* display, const char* wayland_display) {
  if (Set(qt_qpa_platform) || Set(wayland_display)) return {DisplayChoice::Kind::kAsConfigured, {}};
  // Qt takes a list and uses the first platform that starts.
  if (Set(display)) return {DisplayChoice::Kind::kX11WithFallback, "xcb;offscreen"};
  return {DisplayChoice::Kind::kNoDisplay, "offscreen"};
}

}  // namespace vobisk
