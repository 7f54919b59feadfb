// window_inspector: reads the window of vobisk-update.exe as a person would see it, from another
// process of the same Wine prefix, and acts on it as a person would. One command per run:
//
//   wait-window MS          waits until the window is there (its class TForm1); prints its title
//   controls                every control: class, text, client rectangle, visible, enabled, and
//                           the window's title, its client size, DPI, the focus, the bar's position
//                           and the check box's state, one line each (KEY<TAB>VALUE...)
//   wait-box MS             waits for a message box of the program; prints its caption and text
//   box-ok                  presses OK in the open message box
//   click CONTROL           presses a button or the check box ("start", "exit", "check")
//   set-port TEXT           types TEXT into the port box (its edit control)
//   status                  the status line's text
//   ping COUNT EVERY_MS     sends WM_NULL with a 50 ms time-out COUNT times; prints the answers'
//                           count and the slowest answer in ms
//   close                   asks the window to close (the close box)
//   end-session PORT        ends the session as Windows does at a log off: WM_QUERYENDSESSION,
//                           WM_ENDSESSION, then the process is ended; before that, tells how long
//                           WM_ENDSESSION took and whether PORT ("COM5") can be had (share mode 0)
//   wait-gone MS            waits until the window is gone
//
// Texts are printed as UTF-8. Exit code 0 when the command did what it says, 1 otherwise.
#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
  return text;
}

std::wstring Wide(const std::string& utf8) {
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

// Another process's controls give their texts to WM_GETTEXT only.
std::wstring TextOf(HWND window) {
  wchar_t text[1024] = {};
  ::SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, nullptr);
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  ::GetClassNameW(window, name, 256);
  return name;
}

HWND Form() { return ::FindWindowW(L"TForm1", nullptr); }

template <typename Found>
Found WaitFor(int ms, Found (*find)()) {
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (Found found = find()) return found;
    if (Clock::now() >= until) return Found{};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A message box of the program: a dialog window (#32770) of the window's process.
HWND Box() {
  HWND form = Form();
  if (form == nullptr) return nullptr;
  DWORD process = 0;
  ::GetWindowThreadProcessId(form, &process);
  struct Search {
    DWORD process;
    HWND found;
  } search{process, nullptr};
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        if (owner == s->process && ClassOf(window) == L"#32770" && ::IsWindowVisible(window)) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> children;
  ::EnumChildWindows(
      parent,
      [](HWND window, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  return children;
}

// The child of the window with the class and the text (the first, in z-order, when the text is empty).
HWND Control(const std::wstring& window_class, const std::wstring& text = {}) {
  for (HWND child : Children(Form()))
    if (::GetParent(child) == Form() && ClassOf(child) == window_class && (text.empty() || TextOf(child) == text))
      return child;
  return nullptr;
}

HWND Named(const std::string& name) {
  if (name == "start") return Control(L"Button", L"Пуск");
  if (name == "exit") return Control(L"Button", L"Выход");
  if (name == "check") return Control(L"Button", L"Ручной запуск загрузчика");
  if (name == "port") return Control(L"ComboBox");
  if (name == "file") return Control(L"Edit");
  return nullptr;
}

// What a control is called in the lines printed: its role in the window.
std::string RoleOf(HWND control) {
  const std::wstring window_class = ClassOf(control), text = TextOf(control);
  if (window_class == L"ComboBox") return "CB_ComPotr";
  if (window_class == L"Edit") return "E_Firmeware_filename";
  if (window_class == L"msctls_progress32") return "PB_UploadStatus";
  if (window_class == L"Button") {
    if (text == L"Пуск") return "BT_StartUpdate";
    if (text == L"Выход") return "BT_Exit";
    return "CB_DirectUpload";
  }
  if (window_class == L"Static") {
    if (text == L"Порт") return "Label1";
    if (text == L"Файл") return "Label2";
    return "Label4";
  }
  return Utf8(window_class);
}

int Controls() {
  HWND form = Form();
  if (form == nullptr) return 1;
  RECT client;
  ::GetClientRect(form, &client);
  std::printf("title\t%s\n", Utf8(TextOf(form)).c_str());
  std::printf("client\t%ld\t%ld\n", client.right, client.bottom);
  std::printf("dpi\t%u\n", ::GetDpiForWindow(form));
  int panels = 0;
  for (HWND child : Children(form)) {
    if (::GetParent(child) != form) continue;
    RECT at;
    ::GetWindowRect(child, &at);
    ::MapWindowPoints(HWND_DESKTOP, form, reinterpret_cast<POINT*>(&at), 2);
    std::string role = RoleOf(child);
    if (role == "TPanel") {
      // Panel_Info holds the status line; the other two are Panel1 (left) and Panel2.
      role = at.top > 0 ? "Panel_Info" : (at.left == 0 ? "Panel1" : "Panel2");
      ++panels;
    }
    std::printf("control\t%s\t%s\t%s\t%ld\t%ld\t%ld\t%ld\t%d\t%d\n", role.c_str(), Utf8(ClassOf(child)).c_str(),
                Utf8(TextOf(child)).c_str(), at.left, at.top, at.right - at.left, at.bottom - at.top,
                ::IsWindowVisible(child) ? 1 : 0, ::IsWindowEnabled(child) ? 1 : 0);
  }
  GUITHREADINFO gui{};
  gui.cbSize = sizeof gui;
  ::GetGUIThreadInfo(::GetWindowThreadProcessId(form, nullptr), &gui);
  HWND focus = gui.hwndFocus;
  // The port box's edit control has the focus when the port box has it.
  if (focus != nullptr && ::GetParent(focus) != form && ::GetParent(focus) != nullptr) focus = ::GetParent(focus);
  std::printf("focus\t%s\n", focus != nullptr ? RoleOf(focus).c_str() : "");
  if (HWND bar = Control(L"msctls_progress32"))
    std::printf("progress\t%ld\n", static_cast<long>(::SendMessageW(bar, PBM_GETPOS, 0, 0)));
  if (HWND check = Named("check"))
    std::printf("checked\t%d\n", ::SendMessageW(check, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
  return panels == 3 ? 0 : 1;
}

int BoxText(int ms) {
  HWND box = WaitFor<HWND>(ms, Box);
  if (box == nullptr) return 1;
  std::printf("caption\t%s\n", Utf8(TextOf(box)).c_str());
  std::printf("text\t%s\n", Utf8(TextOf(::GetDlgItem(box, 0xFFFF))).c_str());
  std::printf("owner_enabled\t%d\n", ::IsWindowEnabled(Form()) ? 1 : 0);
  return 0;
}

int Ping(int count, int every_ms) {
  HWND form = Form();
  if (form == nullptr) return 1;
  int answered = 0;
  double slowest = 0;
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    DWORD_PTR result = 0;
    if (::SendMessageTimeoutW(form, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 50, &result)) ++answered;
    slowest = std::max(slowest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(every_ms));
  }
  std::printf("answered\t%d\t%d\nslowest_ms\t%.2f\n", answered, count, slowest);
  return answered == count ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  const auto number = [&](int i, int otherwise) { return argc > i ? std::atoi(argv[i]) : otherwise; };
  if (command == "wait-window") {
    HWND form = WaitFor<HWND>(number(2, 10000), Form);
    if (form == nullptr) return 1;
    std::printf("%s\n", Utf8(TextOf(form)).c_str());
    return 0;
  }
  if (command == "controls") return Controls();
  if (command == "wait-box") return BoxText(number(2, 10000));
  if (command == "box-ok") {
    HWND box = Box();
    if (box == nullptr) return 1;
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    return 0;
  }
  if (command == "click" && argc > 2) {
    HWND control = Named(argv[2]);
    if (control == nullptr) return 1;
    ::PostMessageW(control, BM_CLICK, 0, 0);
    return 0;
  }
  if (command == "set-port" && argc > 2) {
    HWND port = Named("port");
    if (port == nullptr) return 1;
    const std::wstring text = Wide(argv[2]);
    ::SendMessageTimeoutW(port, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 2000, nullptr);
    return 0;
  }
  if (command == "status") {
    HWND form = Form();
    if (form == nullptr) return 1;
    for (HWND child : Children(form)) {
      RECT at;
      ::GetWindowRect(child, &at);
      ::MapWindowPoints(HWND_DESKTOP, form, reinterpret_cast<POINT*>(&at), 2);
      if (ClassOf(child) == L"TPanel" && at.top > 0) std::printf("%s\n", Utf8(TextOf(child)).c_str());
    }
    return 0;
  }
  if (command == "ping") return Ping(number(2, 10), number(3, 20));
  if (command == "close") {
    HWND form = Form();
    if (form == nullptr) return 1;
    ::PostMessageW(form, WM_CLOSE, 0, 0);
    return 0;
  }
  if (command == "end-session" && argc > 2) {
    HWND form = Form();
    if (form == nullptr) return 1;
    DWORD process_id = 0;
    ::GetWindowThreadProcessId(form, &process_id);
    DWORD_PTR answer = 0, ignored = 0;
    ::SendMessageTimeoutW(form, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, &answer);
    const auto start = Clock::now();
    ::SendMessageTimeoutW(form, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, 0, 10000, &ignored);
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const std::wstring path = L"\\\\.\\" + Wide(argv[2]);
    const HANDLE port =
        ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    std::printf("query_answer\t%d\nend_session_ms\t%.1f\nport_free\t%d\n", answer != 0 ? 1 : 0, took,
                port != INVALID_HANDLE_VALUE ? 1 : 0);
    if (port != INVALID_HANDLE_VALUE) ::CloseHandle(port);
    const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, process_id);
    ::TerminateProcess(process, 0);
    ::CloseHandle(process);
    return 0;
  }
  if (command == "wait-gone") {
    const auto until = Clock::now() + std::chrono::milliseconds(number(2, 10000));
    while (Form() != nullptr && ::IsWindowVisible(Form())) {
      if (Clock::now() >= until) return 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }
  std::fprintf(stderr, "window_inspector: unknown command\n");
  return 2;
}
