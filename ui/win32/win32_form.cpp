#include "ui/win32/win32_form.h"

#include <commctrl.h>
#include <commdlg.h>

#include <stdexcept>
#include <thread>

#include "ui/file_name_text.h"
#include "ui/form_layout.h"
#include "ui/win32/wide_text.h"
#include "ui/window_placement.h"

namespace vobisk {

namespace {

using namespace layout;

constexpr const wchar_t* kFormClass = L"TForm1";
constexpr const wchar_t* kPanelClass = L"TPanel";
// What the message boxes are titled: the program's name, as the system names a program's boxes.
constexpr const wchar_t* kBoxCaption = L"vobisk-update";

// Control ids: none is IDOK (1) or IDCANCEL (2), so that Enter and Escape, which the dialog
// manager turns into those, press no button.
enum ControlId : int {
  kPortBoxId = 101,
  kFileFieldId,
  kDirectUploadId,
  kExitId,
  kStartId,
};

// The window's own messages: a call from a transfer beside it, an action posted to its loop, a
// click in the file field (handled from the loop, after the edit box has taken it).
constexpr UINT kCallMessage = WM_APP + 1;
constexpr UINT kPostMessage = WM_APP + 2;
constexpr UINT kFileFieldClicked = WM_APP + 3;
constexpr UINT_PTR kDelayTimerId = 1;
constexpr UINT_PTR kFileFieldSubclass = 1;

Win32Form1* FormOf(HWND window) { return reinterpret_cast<Win32Form1*>(::GetWindowLongPtrW(window, GWLP_USERDATA)); }

std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

HFONT MakeFont(int pixels, bool bold, const wchar_t* face, BYTE charset = DEFAULT_CHARSET) {
  return ::CreateFontW(-pixels, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, charset, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, VARIABLE_PITCH | FF_SWISS, face);
}

COLORREF Rgb(const Color& color) { return RGB(color.red, color.green, color.blue); }

// The size a label takes for its text in its font: "sizes itself to its text".
SIZE TextSize(HWND label, HFONT font) {
  const std::wstring text = TextOf(label);
  HDC dc = ::GetDC(label);
  const HGDIOBJ old = ::SelectObject(dc, font);
  SIZE size{};
  ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  ::SelectObject(dc, old);
  ::ReleaseDC(label, dc);
  return size;
}

bool IsOurs(HWND window) {
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  return window != nullptr && process == ::GetCurrentProcessId();
}

}  // namespace

Win32Form1::Win32Form1(HINSTANCE instance, const std::vector<std::string>& parameters, Interrupt& stop) : stop_(stop) {
  WNDCLASSEXW form{};
  form.cbSize = sizeof form;
  form.lpfnWndProc = WindowProc;
  form.hInstance = instance;
  form.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  form.lpszClassName = kFormClass;
  ::RegisterClassExW(&form);
  WNDCLASSEXW panel = form;
  panel.lpfnWndProc = PanelProc;
  panel.lpszClassName = kPanelClass;
  ::RegisterClassExW(&panel);

  CreateComponents(instance);
  form_ = std::make_unique<TForm1>(*this, parameters, &stop_);
}

Win32Form1::~Win32Form1() {
  if (Form1 != nullptr) ::DestroyWindow(Form1);
  for (HGDIOBJ object : {static_cast<HGDIOBJ>(window_font_), static_cast<HGDIOBJ>(status_font_),
                         static_cast<HGDIOBJ>(banner_font_), static_cast<HGDIOBJ>(banner_brush_)})
    if (object != nullptr) ::DeleteObject(object);
}

void Win32Form1::CreateComponents(HINSTANCE instance) {
  // A fixed dialog frame: a title bar with a close box only, not resizable, no icon of its own.
  Form1 = ::CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kFormClass, Wide(kInitialCaption).c_str(),
                            WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                            kClientWidth, kClientHeight, nullptr, nullptr, instance, nullptr);
  if (Form1 == nullptr) throw std::runtime_error("the window cannot be made");
  ::SetWindowLongPtrW(Form1, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  dpi_ = ::GetDpiForWindow(Form1);

  const auto child = [&](const wchar_t* window_class, const std::string& text, DWORD style, int id = 0,
                         DWORD ex_style = 0) {
    HWND made =
        ::CreateWindowExW(ex_style, window_class, Wide(text).c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style,
                          0, 0, 0, 0, Form1, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    ::SetWindowLongPtrW(made, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return made;
  };
  // Made in the tab order (the first made is the first stop), each label just before the field it
  // names (screen readers name a field by the label before it); the panels last, beneath.
  Label1 = child(WC_STATICW, kPortLabel, SS_LEFT);
  CB_ComPotr = child(WC_COMBOBOXW, "", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, kPortBoxId);
  Label2 = child(WC_STATICW, kFileLabel, SS_LEFT);
  E_Firmeware_filename = child(WC_EDITW, "", ES_AUTOHSCROLL | WS_TABSTOP, kFileFieldId, WS_EX_CLIENTEDGE);
  // The text at the left, the box at the right end.
  CB_DirectUpload = child(WC_BUTTONW, kDirectUploadText, BS_AUTOCHECKBOX | BS_LEFTTEXT | BS_RIGHTBUTTON | WS_TABSTOP,
                          kDirectUploadId);
  BT_Exit = child(WC_BUTTONW, kExitText, BS_PUSHBUTTON | WS_TABSTOP, kExitId);
  BT_StartUpdate = child(WC_BUTTONW, kStartText, BS_PUSHBUTTON | WS_TABSTOP, kStartId);
  Label4 = child(WC_STATICW, kBanner, SS_LEFT);
  PB_UploadStatus = child(PROGRESS_CLASSW, "", PBS_SMOOTH);
  ::ShowWindow(PB_UploadStatus, SW_HIDE);
  ::SendMessageW(PB_UploadStatus, PBM_SETRANGE32, 0, 100);
  ::SendMessageW(PB_UploadStatus, PBM_SETPOS, 0, 0);
  Panel_Info = child(kPanelClass, "", 0);
  Panel1 = child(kPanelClass, "", 0);
  Panel2 = child(kPanelClass, "", 0);
  ::SetWindowSubclass(E_Firmeware_filename, FileFieldProc, kFileFieldSubclass, reinterpret_cast<DWORD_PTR>(this));

  // The check box's hint.
  hint_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Form1, nullptr, instance, nullptr);
  static std::wstring hint_text = Wide(kDirectUploadHint);
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = Form1;
  tool.uId = reinterpret_cast<UINT_PTR>(CB_DirectUpload);
  tool.lpszText = hint_text.data();
  ::SendMessageW(hint_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));

  Layout();
}

void Win32Form1::Layout() {
  for (HGDIOBJ object :
       {static_cast<HGDIOBJ>(window_font_), static_cast<HGDIOBJ>(status_font_), static_cast<HGDIOBJ>(banner_font_)})
    if (object != nullptr) ::DeleteObject(object);
  window_font_ = MakeFont(Scaled(kWindowFontPixels), false, L"MS Sans Serif");
  status_font_ = MakeFont(Scaled(kStatusFontPixels), true, L"MS Sans Serif");
  banner_font_ = MakeFont(Scaled(kBannerFontPixels), true, L"Tahoma", RUSSIAN_CHARSET);
  for (HWND control : {CB_ComPotr, Label1, Label2, BT_Exit, E_Firmeware_filename, BT_StartUpdate, CB_DirectUpload})
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(window_font_), TRUE);
  ::SendMessageW(Label4, WM_SETFONT, reinterpret_cast<WPARAM>(banner_font_), TRUE);
  ::SendMessageW(Panel_Info, WM_SETFONT, reinterpret_cast<WPARAM>(status_font_), TRUE);
  ::SendMessageW(hint_, TTM_SETMAXTIPWIDTH, 0, Scaled(300));

  const auto place = [&](HWND control, const Rect& panel, const Rect& at) {
    ::SetWindowPos(control, nullptr, Scaled(panel.x + at.x), Scaled(panel.y + at.y), Scaled(at.width),
                   Scaled(at.height), SWP_NOZORDER | SWP_NOACTIVATE);
  };
  const auto place_label = [&](HWND label, HFONT font, const Rect& panel, const Rect& at) {
    const SIZE size = TextSize(label, font);
    ::SetWindowPos(label, nullptr, Scaled(panel.x + at.x), Scaled(panel.y + at.y), size.cx, size.cy,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  };
  constexpr Rect kWhole{0, 0, 0, 0};
  place(Panel1, kWhole, kPanel1);
  place(Panel2, kWhole, kPanel2);
  place(Panel_Info, kWhole, kPanelInfo);
  place_label(Label2, window_font_, kPanel1, kFileLabelRect);
  place(E_Firmeware_filename, kPanel1, kFileField);
  place_label(Label1, window_font_, kPanel1, kPortLabelRect);
  // A combo box's height is its list's, dropped down; the box itself is as high as its font asks.
  place(CB_ComPotr, kPanel1, {kPortBox.x, kPortBox.y, kPortBox.width, kPortBox.height * 8});
  ::SendMessageW(CB_ComPotr, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), Scaled(kPortBox.height) - 6);
  place(CB_DirectUpload, kPanel1, kDirectUpload);
  place_label(Label4, banner_font_, kPanel2, kBannerRect);
  place(BT_StartUpdate, kPanel2, kStartButton);
  place(BT_Exit, kPanel2, kExitButton);
  place(PB_UploadStatus, kPanelInfo, kProgressBar);

  // The window: the client area at the window's DPI, at its place on the screen if it fits there,
  // else moved just enough to be whole on it.
  RECT frame{0, 0, Scaled(kClientWidth), Scaled(kClientHeight)};
  const LONG style = ::GetWindowLongW(Form1, GWL_STYLE), ex_style = ::GetWindowLongW(Form1, GWL_EXSTYLE);
  ::AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(style), FALSE, static_cast<DWORD>(ex_style), dpi_);
  const POINT wanted{Scaled(kWindowLeft), Scaled(kWindowTop)};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromPoint(wanted, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  const ScreenArea placed = PlaceInside({wanted.x, wanted.y, frame.right - frame.left, frame.bottom - frame.top},
                                        {work.left, work.top, work.right - work.left, work.bottom - work.top});
  ::SetWindowPos(Form1, nullptr, placed.x, placed.y, placed.width, placed.height, SWP_NOZORDER | SWP_NOACTIVATE);
  ::InvalidateRect(Form1, nullptr, TRUE);
}

void Win32Form1::Run() {
  ::ShowWindow(Form1, SW_SHOW);
  ::UpdateWindow(Form1);
  ::SetFocus(CB_ComPotr);
  form_->Shown();
  MSG message;
  while (!quit_ && ::GetMessageW(&message, nullptr, 0, 0) > 0) Dispatch(message);
}

void Win32Form1::Dispatch(MSG& message) {
  if (::IsDialogMessageW(Form1, &message)) return;
  ::TranslateMessage(&message);
  ::DispatchMessageW(&message);
}

LRESULT CALLBACK Win32Form1::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Win32Form1* self = FormOf(window);
  if (self == nullptr || self->form_ == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
  return self->Handle(message, wparam, lparam);
}

LRESULT Win32Form1::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wparam), code = HIWORD(wparam);
      if (id == kStartId && code == BN_CLICKED) form_->BT_StartUpdateClick();
      if (id == kExitId && code == BN_CLICKED) form_->BT_ExitClick();
      if (id == kPortBoxId && code == CBN_DROPDOWN) form_->CB_ComPotrDropDown();
      return 0;  // IDOK and IDCANCEL (Enter, Escape) press nothing
    }
    case kFileFieldClicked: form_->E_Firmeware_filenameClick(); return 0;
    case WM_TIMER:
      if (wparam == kDelayTimerId) form_->TimerTicked();
      return 0;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      if (reinterpret_cast<HWND>(lparam) == Label4) {
        if (banner_brush_ == nullptr) banner_brush_ = ::CreateSolidBrush(Rgb(kBannerBackground));
        ::SetTextColor(dc, Rgb(kBannerText));
        ::SetBkColor(dc, Rgb(kBannerBackground));
        return reinterpret_cast<LRESULT>(banner_brush_);
      }
      ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE)
        form_->Deactivated(IsOurs(reinterpret_cast<HWND>(lparam)));
      else
        form_->Activated();
      break;
    case WM_CLOSE:
      if (form_->CloseRequested()) Close();
      return 0;
    case WM_DPICHANGED: {
      dpi_ = HIWORD(wparam);
      Layout();
      return 0;
    }
    case WM_QUERYENDSESSION: return TRUE;
    case WM_ENDSESSION:
      if (wparam) EndSession();
      return 0;
    case kCallMessage: (*reinterpret_cast<const std::function<void()>*>(lparam))(); return 0;
    case kPostMessage: {
      const std::unique_ptr<std::function<void()>> action(reinterpret_cast<std::function<void()>*>(lparam));
      (*action)();
      return 0;
    }
    default: break;
  }
  return ::DefWindowProcW(Form1, message, wparam, lparam);
}

LRESULT CALLBACK Win32Form1::PanelProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SETTEXT: {
      const LRESULT result = ::DefWindowProcW(window, message, wparam, lparam);
      ::InvalidateRect(window, nullptr, TRUE);
      return result;
    }
    case WM_PAINT: {
      // A 1 px raised bevel, and the caption centred (the status line's).
      PAINTSTRUCT paint;
      HDC dc = ::BeginPaint(window, &paint);
      RECT area;
      ::GetClientRect(window, &area);
      ::DrawEdge(dc, &area, BDR_RAISEDINNER, BF_RECT);
      const std::wstring text = TextOf(window);
      if (!text.empty()) {
        Win32Form1* self = FormOf(window);
        const HGDIOBJ old = ::SelectObject(dc, self ? self->status_font_ : ::GetStockObject(DEFAULT_GUI_FONT));
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
        ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        ::SelectObject(dc, old);
      }
      ::EndPaint(window, &paint);
      return 0;
    }
    default: break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK Win32Form1::FileFieldProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                           DWORD_PTR data) {
  auto* self = reinterpret_cast<Win32Form1*>(data);
  const bool control = ::GetKeyState(VK_CONTROL) < 0;
  switch (message) {
    case WM_LBUTTONUP: {
      // A click in the field chooses the file, once the field has taken the click.
      const LRESULT result = ::DefSubclassProc(window, message, wparam, lparam);
      ::PostMessageW(self->Form1, kFileFieldClicked, 0, 0);
      return result;
    }
    // The file dialog from the keyboard too: F4, Alt+Down, Ctrl+O.
    case WM_KEYDOWN:
      if (wparam == VK_F4 || (wparam == 'O' && control)) {
        ::PostMessageW(self->Form1, kFileFieldClicked, 0, 0);
        return 0;
      }
      break;
    case WM_SYSKEYDOWN:
      if (wparam == VK_DOWN) {
        ::PostMessageW(self->Form1, kFileFieldClicked, 0, 0);
        return 0;
      }
      break;
    case WM_CHAR:
      if (wparam == 0x0F) return 0;  // Ctrl+O's character
      break;
    default: break;
  }
  return ::DefSubclassProc(window, message, wparam, lparam);
}

void Win32Form1::SetCaption(const std::string& text) { ::SetWindowTextW(Form1, Wide(text).c_str()); }

void Win32Form1::SetStatusText(const std::string& text) { ::SetWindowTextW(Panel_Info, Wide(text).c_str()); }

void Win32Form1::SetProgressVisible(bool visible) { ::ShowWindow(PB_UploadStatus, visible ? SW_SHOW : SW_HIDE); }

void Win32Form1::SetProgressPosition(int position) { ::SendMessageW(PB_UploadStatus, PBM_SETPOS, position, 0); }

void Win32Form1::SetPortList(const std::vector<std::string>& names) {
  // Emptying the list keeps the box's text; with no port found, what the user typed stays.
  const std::wstring text = TextOf(CB_ComPotr);
  ::SendMessageW(CB_ComPotr, CB_RESETCONTENT, 0, 0);
  ::SetWindowTextW(CB_ComPotr, text.c_str());
  for (const std::string& name : names)
    ::SendMessageW(CB_ComPotr, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(name).c_str()));
  if (!names.empty()) ::SendMessageW(CB_ComPotr, CB_SETCURSEL, 0, 0);
}

int Win32Form1::PortCount() const { return static_cast<int>(::SendMessageW(CB_ComPotr, CB_GETCOUNT, 0, 0)); }

std::string Win32Form1::PortText() const { return Utf8(TextOf(CB_ComPotr)); }

void Win32Form1::SetFileText(const std::string& text) { ::SetWindowTextW(E_Firmeware_filename, Wide(text).c_str()); }

std::string Win32Form1::FileText() const { return Utf8(TextOf(E_Firmeware_filename)); }

std::string Win32Form1::FileNameBytes(const std::string& shown) const { return CodePageFromWide(Wide(shown)); }

std::string Win32Form1::FileNameShown(const std::string& bytes) const { return Utf8(WideFromCodePage(bytes)); }

bool Win32Form1::DirectUploadChecked() const {
  return ::SendMessageW(CB_DirectUpload, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32Form1::ShowMessage(const std::string& text) { ::MessageBoxW(Form1, Wide(text).c_str(), kBoxCaption, MB_OK); }

void Win32Form1::ShowError(const std::string& text) {
  ::MessageBoxW(Form1, Wide(text).c_str(), kBoxCaption, MB_OK | MB_ICONERROR);
}

std::optional<ChosenFile> Win32Form1::ChooseFile(const std::string& folder) {
  // "fmw\0*.fmw\0dat\0*.dat\0All files\0*.*\0\0", the first preselected.
  std::wstring filter;
  for (const FileChoice& choice : kFileChoices) {
    filter += Wide(choice.name) + L'\0';
    filter += Wide(choice.pattern) + L'\0';
  }
  filter += L'\0';
  const std::wstring initial = Wide(folder);
  std::wstring name(32768, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = Form1;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = name.data();
  dialog.nMaxFile = static_cast<DWORD>(name.size());
  dialog.lpstrInitialDir = initial.c_str();
  // No title of its own, no default extension, one file, no read-only box, resizable; a name typed
  // in need not exist.
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING;
  if (!::GetOpenFileNameW(&dialog)) return std::nullopt;
  name.resize(name.find(L'\0'));
  return ChosenFile{CodePageFromWide(name), Utf8(name)};
}

std::string Win32Form1::ProgramFolder() const {
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  // Up to and including the last backslash.
  return Utf8(path.substr(0, path.find_last_of(L'\\') + 1));
}

void Win32Form1::StartTicking(int milliseconds) {
  ::SetTimer(Form1, kDelayTimerId, static_cast<UINT>(milliseconds), nullptr);
}

void Win32Form1::StopTicking() { ::KillTimer(Form1, kDelayTimerId); }

void Win32Form1::ProcessPendingEvents() {
  MSG message;
  while (!quit_ && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // A request to end the program is only noted, for the main loop.
    if (message.message == WM_QUIT) {
      quit_ = true;
      break;
    }
    Dispatch(message);
  }
}

void Win32Form1::RunBeside(const std::function<void()>& work) {
  const HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HANDLE outer = beside_done_.exchange(done);
  std::thread worker([&] {
    work();
    ::SetEvent(done);
  });
  // The window paints, answers the window system and makes the work's calls; the user's input
  // stays queued for afterwards, as in a window that is busy.
  constexpr DWORD kServed = QS_POSTMESSAGE | QS_PAINT | QS_SENDMESSAGE | QS_TIMER;
  constexpr UINT kTaken = PM_REMOVE | PM_QS_POSTMESSAGE | PM_QS_PAINT | PM_QS_SENDMESSAGE;
  for (;;) {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, kTaken)) {
      if (message.message == WM_QUIT) {
        quit_ = true;
        continue;
      }
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    if (::MsgWaitForMultipleObjectsEx(1, &done, INFINITE, kServed, 0) == WAIT_OBJECT_0) break;
  }
  worker.join();
  beside_done_ = outer;
  ::CloseHandle(done);
}

void Win32Form1::OnWindowThread(const std::function<void()>& call) {
  if (::GetCurrentThreadId() == thread_)
    call();
  else
    ::SendMessageW(Form1, kCallMessage, 0, reinterpret_cast<LPARAM>(&call));
}

void Win32Form1::Post(std::function<void()> action) {
  ::PostMessageW(Form1, kPostMessage, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(action))));
}

void Win32Form1::Close() {
  // The window goes at once; the program ends once control is back in the main loop.
  ::ShowWindow(Form1, SW_HIDE);
  ::PostQuitMessage(0);
}

void Win32Form1::EndSession() {
  // The process ends when this returns: the transfer under way stops at its next wait and closes
  // its port, its settings restored, while the window goes on making its calls.
  stop_.Trigger();
  while (const HANDLE done = beside_done_.load()) {
    if (::MsgWaitForMultipleObjectsEx(1, &done, INFINITE, QS_SENDMESSAGE, 0) == WAIT_OBJECT_0) break;
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_SENDMESSAGE)) {
    }
  }
}

}  // namespace vobisk
