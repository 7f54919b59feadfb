#pragma once

#include <optional>

#include "ui/command_line.h"
#include "ui/display_choice.h"

namespace vobisk {

// Before Qt starts: where the window goes (Linux: ChooseDisplay, with QT_QPA_PLATFORM set
// accordingly; Windows: always the desktop). Without a display it says so on standard error and
// gives no value unless "/run" asks for an update, which then runs without a window.
std::optional<DisplayChoice> PrepareDisplay(const Switches& switches);

}  // namespace vobisk
