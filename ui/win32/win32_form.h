#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "serial/interrupt.h"
#include "ui/form_view.h"
#include "ui/main_form.h"

namespace vobisk {

// The window drawn by Windows itself: plain Win32 windows and the common controls (the progress
// bar, the hint), the layout at 96 dpi scaled by the monitor's DPI, texts as UTF-16, Enter,
// Escape and Tab as the dialog manager has them (no default button: Enter presses the focused
// button only). Its behaviour is Form's.
class Win32Form1 final : public FormView {
 public:
  // See TForm1 for the parameters. stop: also triggered when Windows ends the session, so that a
  // transfer under way closes its port before the process ends.
  Win32Form1(HINSTANCE instance, const std::vector<std::string>& parameters, Interrupt& stop);
  ~Win32Form1() override;
  Win32Form1(const Win32Form1&) = delete;
  Win32Form1& operator=(const Win32Form1&) = delete;

  TForm1& Form() { return *form_; }
  // Shows the window (its first activation follows from the loop), then runs the message loop
  // until the window is closed.
  void Run();

  // The window and its components, in the order the window declares them.
  HWND Form1 = nullptr;
  HWND Panel1 = nullptr;
  HWND Panel2 = nullptr;
  HWND CB_ComPotr = nullptr;
  HWND Label1 = nullptr;
  HWND Label2 = nullptr;
  HWND Label4 = nullptr;
  HWND BT_Exit = nullptr;
  HWND E_Firmeware_filename = nullptr;
  HWND Panel_Info = nullptr;  // its text is the status line
  HWND PB_UploadStatus = nullptr;
  HWND BT_StartUpdate = nullptr;
  HWND CB_DirectUpload = nullptr;

  // FormView.
  void SetCaption(const std::string& text) override;
  void SetStatusText(const std::string& text) override;
  void SetProgressVisible(bool visible) override;
  void SetProgressPosition(int position) override;
  void SetPortList(const std::vector<std::string>& names) override;
  int PortCount() const override;
  std::string PortText() const override;
  void SetFileText(const std::string& text) override;
  std::string FileText() const override;
  std::string FileNameBytes(const std::string& shown) const override;
  std::string FileNameShown(const std::string& bytes) const override;
  bool DirectUploadChecked() const override;
  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& text) override;
  std::optional<ChosenFile> ChooseFile(const std::string& folder) override;
  std::string ProgramFolder() const override;
  void StartTicking(int milliseconds) override;
  void StopTicking() override;
  void ProcessPendingEvents() override;
  void RunBeside(const std::function<void()>& work) override;
  void OnWindowThread(const std::function<void()>& call) override;
  void Post(std::function<void()> action) override;
  void Close() override;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK FileFieldProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                        DWORD_PTR data);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  void CreateComponents(HINSTANCE instance);
  // Sizes, positions and fonts for the window's DPI.
  void Layout();
  int Scaled(int pixels) const { return MulDiv(pixels, static_cast<int>(dpi_), 96); }
  // Dispatches one message, through the dialog manager for the keys (Tab, Enter, Escape, Space).
  void Dispatch(MSG& message);
  // Windows ends the session: a transfer under way is stopped and its port closed first.
  void EndSession();

  Interrupt& stop_;
  const DWORD thread_ = ::GetCurrentThreadId();
  UINT dpi_ = 96;
  HFONT window_font_ = nullptr;
  HFONT status_font_ = nullptr;
  HFONT banner_font_ = nullptr;
  HBRUSH banner_brush_ = nullptr;
  HWND hint_ = nullptr;
  bool quit_ = false;
  std::atomic<HANDLE> beside_done_{nullptr};  // while a transfer runs beside the window
  std::unique_ptr<TForm1> form_;
};

}  // namespace vobisk
