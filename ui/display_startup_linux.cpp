#include <cstdio>
#include <cstdlib>

#include "ui/display_startup.h"

namespace vobisk {

std::optional<DisplayChoice> PrepareDisplay(const Switches& switches) {
  const DisplayChoice display =
      ChooseDisplay(std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
  if (display.kind == DisplayChoice::Kind::kNoDisplay) {
    if (!switches.run_on_activation) {
      std::fputs("vobisk-update: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); nothing to do without /run\n",
                 stderr);
      return std::nullopt;
    }
    std::fputs(
        "vobisk-update: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); running /run without a window\n",
        stderr);
  }
  if (!display.platform.empty()) ::setenv("QT_QPA_PLATFORM", display.platform.c_str(), 1);
  return display;
}

}  // namespace vobisk
