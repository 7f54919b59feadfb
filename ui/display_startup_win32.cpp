#include "ui/display_startup.h"

namespace vobisk {

// A Windows program always has its desktop.
std::optional<DisplayChoice> PrepareDisplay(const Switches&) {
  return DisplayChoice{DisplayChoice::Kind::kAsConfigured, {}};
}

}  // namespace vobisk
