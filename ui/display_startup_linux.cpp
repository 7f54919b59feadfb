/*
 * Applies ChooseDisplay to the process environment and prints the no-display notice, giving up on
 * the run unless "/run" asks for an update.
 */
#include <cstdio>
#include <cstdlib>

#include "ui/display_startup.h"

namespace vobisk {

std::optional<DisplayChoice> PrepareDisplay(const Switches& switches) {
  const DisplayChoice display =
      ChooseDisplay(std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
  if (display.kind == DisplayChoice::Kind::kNoDisplay) {
    std::fputs(NoWindowNotice(display.kind, nullptr, nullptr, switches.run_on_activation).c_str(), stderr);
    if (!switches.run_on_activation) return std::nullopt;
  }
  // Empty only for kAsConfigured, so a QT_QPA_PLATFORM the user set is never overwritten. This has
  // to run before Qt reads the variable.
  if (!display.platform.empty()) ::setenv("QT_QPA_PLATFORM", display.platform.c_str(), 1);
  return display;
}

}  // namespace vobisk
