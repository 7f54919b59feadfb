/*
 * Live only on a console that accepts virtual terminal processing; a redirected stream, or a
 * console refusing the mode, is plain.
 */
#include <io.h>
#include <windows.h>

#include "cli/terminal.h"

namespace vobisk::cli {

bool IsLiveTerminal(std::FILE* stream) {
  if (::_isatty(::_fileno(stream)) == 0) return false;
  const HANDLE console = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  DWORD mode = 0;
  if (!::GetConsoleMode(console, &mode)) return false;
  return ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace vobisk::cli
