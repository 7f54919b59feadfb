#pragma once

#include <cstdio>

namespace vobisk::cli {

// Whether `stream` is a terminal that can redraw lines in place (ANSI cursor movement); on
// Windows the console is switched to understand it, where it can.
bool IsLiveTerminal(std::FILE* stream);

}  // namespace vobisk::cli
