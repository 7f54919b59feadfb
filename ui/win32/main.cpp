// vobisk-update on Windows: the window drawn by Windows itself. Its trace lines go to the standard
// output that a calling program hands over (a window program has no console of its own).
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <exception>

#include "serial/interrupt.h"
#include "serial/standard_descriptors.h"
#include "serial/stop_signals.h"
#include "ui/command_line.h"
#include "ui/win32/wide_text.h"
#include "ui/win32/win32_form.h"

// The exit code is 0 whatever happened: calling programs rely on it and read the outcome from the
// trace lines on standard output.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  vobisk::EnsureStandardDescriptors();
  vobisk::Interrupt stop;
  vobisk::RouteStopSignals(stop);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  ::InitCommonControlsEx(&controls);
  try {
    vobisk::Win32Form1 form(instance, vobisk::ProgramParameters(0, nullptr), stop);
    form.Run();
  } catch (const std::exception& error) {
    ::MessageBoxW(nullptr, vobisk::WideFromCodePage(error.what()).c_str(), L"vobisk-update", MB_OK | MB_ICONERROR);
  } catch (...) {
    ::MessageBoxW(nullptr, L"", L"vobisk-update", MB_OK | MB_ICONERROR);
  }
  std::fflush(stdout);
  return 0;
}
