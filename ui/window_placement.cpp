/*
 * Computes where a window lands inside a screen area by clamping its corner, and picks the folder
 * the file dialog opens in.
 */
#include "ui/window_placement.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace vobisk {

ScreenArea PlaceInside(const ScreenArea& window, ScreenArea available, double scale) {
  // At a fractional scale such as 1.5 the area loses one unit on every side: x 0, width 1920
  // becomes x 1, width 1918.
  if (scale != std::floor(scale)) {
    available.x += 1;
    available.y += 1;
    available.width -= 2;
    available.height -= 2;
  }
  ScreenArea placed = window;
  // With area x 0, width 1000 and window x 900, width 300, min(900, 700) gives 700; for a window
  // wider than the area, max brings its edge back to the area's.
  placed.x = std::max(available.x, std::min(window.x, available.x + available.width - window.width));
  placed.y = std::max(available.y, std::min(window.y, available.y + available.height - window.height));
  return placed;
}

std::string DialogFolder(const std::string& program_folder, const std::string& current_folder) {
  static constexpr std::string_view kSystemFolders[] = {"/usr/bin",  "/usr/local/bin",  "/bin",
                                                        "/usr/sbin", "/usr/local/sbin", "/sbin"};
  std::string_view folder = program_folder;
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  for (const std::string_view system : kSystemFolders)
    if (folder == system) return current_folder;
  return program_folder;
}

}  // namespace vobisk
