#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/form_view.h"
#include "ui/main_form.h"

namespace vobisk::test {

// A window without a toolkit for the behaviour's tests: it holds what the controls would show,
// stands in for the user at the modal windows, and runs an event loop of its own on the real
// clock: the delay timer's ticks, the actions posted to it, the calls a transfer beside it makes,
// and the user's actions a test schedules (which wait while a transfer runs, as input does).
class FakeFormView final : public FormView {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FakeFormView(const std::vector<std::string>& parameters = {});
  TForm1& form() { return *form_; }

  // What the window shows.
  std::string caption;
  std::string status;
  bool progress_visible = false;
  int progress_position = 0;
  std::vector<std::string> ports;  // the port box's list
  std::string port_text;           // the port box's text
  std::string file_text;           // the file field's
  bool direct_upload = false;      // the check box
  bool closed = false;
  // The message boxes the user read and closed, in order; what the file dialog gives.
  std::vector<std::string> messages;
  std::optional<ChosenFile> file_to_choose;
  std::string dialog_folder;  // where the dialog last opened

  // The window is shown: its first showing.
  void Show();
  // The user does `action` `after` from now (a click, typing): from the loop, held during a transfer.
  void UserAt(std::chrono::milliseconds after, std::function<void()> action);
  // The window system does `action` `after` from now (an activation, the close box): from the loop.
  void SystemAt(std::chrono::milliseconds after, std::function<void()> action);
  // The close box: the window closes when the behaviour lets it.
  void PressCloseBox();
  // Runs the loop for `ms`; until pred holds or `ms` pass (whether it holds); until the window is
  // closed, at the top level, as the main loop would end.
  void RunFor(int ms);
  bool RunUntil(const std::function<bool()>& pred, int ms);
  void RunUntilClosed(int ms);
  // Milliseconds to the delay timer's next tick, -1 when it is off.
  int TimerRemainingMs() const;

  // FormView.
  void SetCaption(const std::string& text) override { caption = text; }
  void SetStatusText(const std::string& text) override { status = text; }
  void SetProgressVisible(bool visible) override { progress_visible = visible; }
  void SetProgressPosition(int position) override { progress_position = position; }
  void SetPortList(const std::vector<std::string>& names) override;
  int PortCount() const override { return static_cast<int>(ports.size()); }
  std::string PortText() const override { return port_text; }
  void SetFileText(const std::string& text) override { file_text = text; }
  std::string FileText() const override { return file_text; }
  std::string FileNameBytes(const std::string& shown) const override { return shown; }
  std::string FileNameShown(const std::string& bytes) const override;
  bool DirectUploadChecked() const override { return direct_upload; }
  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& text) override { ShowMessage(text); }
  std::optional<ChosenFile> ChooseFile(const std::string& folder) override;
  std::string ProgramFolder() const override { return "/opt/vobisk"; }
  void StartTicking(int milliseconds) override;
  void StopTicking() override { next_tick_.reset(); }
  void ProcessPendingEvents() override { ProcessEvents(true); }
  void RunBeside(const std::function<void()>& work) override;
  void OnWindowThread(const std::function<void()>& call) override;
  void Post(std::function<void()> action) override { posted_.push_back(std::move(action)); }
  void Close() override { closed = true; }

 private:
  struct Scheduled {
    Clock::time_point at;
    std::function<void()> action;
    bool user_input;
  };
  // Runs what is due; user input only when `with_input`.
  void ProcessEvents(bool with_input);
  void RunCallsFromTheTransfer();

  std::optional<Clock::time_point> next_tick_;
  int tick_interval_ = 0;
  std::deque<std::function<void()>> posted_;
  std::vector<Scheduled> scheduled_;
  int beside_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> calls_;  // from the transfer, to be made on this thread
  std::unique_ptr<TForm1> form_;
};

}  // namespace vobisk::test
