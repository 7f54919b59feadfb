#pragma once

#include <string>

namespace vobisk {

struct ScreenArea {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScreenArea&) const = default;
};

// Where a window goes: where it was asked to go when it fits inside the screen's available area
// there (taskbars excluded), otherwise moved just enough to lie inside it; a window larger than
// the area keeps its top-left corner inside. All in the same units (Qt's device-independent
// pixels, which a scaled desktop scales). At a fractional scale (1.5) Qt rounds the area and the
// window to whole screen pixels apart, which can put the window's edge one pixel past the area's:
// there the area counts one unit smaller on every side.
ScreenArea PlaceInside(const ScreenArea& window, ScreenArea available, double scale = 1);

// The folder the file dialog opens in: the program's own (the program and its images side by
// side), unless the program is installed in a system folder, where no image lies: then the
// current folder (where the window also looks for the first *.fmw).
std::string DialogFolder(const std::string& program_folder, const std::string& current_folder);

}  // namespace vobisk
