/*
 * Drives the form without a toolkit on the real clock: the form calls back into this view, and the
 * test pumps ProcessEvents through RunFor, RunUntil or the form's ProcessPendingEvents. Each pass
 * runs the calls queued from a worker, then the posted actions, then at most one timer tick, then
 * the scheduled actions that are due. RunBeside puts work on a worker thread and pumps without
 * user input, and OnWindowThread, called from that worker, queues a call under mutex_ and blocks
 * until the pumping thread has made it.
 */
#include "tests/ui/fake_form_view.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "ui/file_name_text.h"

namespace vobisk::test {

using namespace std::chrono_literals;

FakeFormView::FakeFormView(const std::vector<std::string>& parameters)
    : form_(std::make_unique<TForm1>(*this, parameters)) {}

void FakeFormView::Show() { form_->Shown(); }

void FakeFormView::UserAt(std::chrono::milliseconds after, std::function<void()> action) {
  scheduled_.push_back({Clock::now() + after, std::move(action), true});
}

void FakeFormView::SystemAt(std::chrono::milliseconds after, std::function<void()> action) {
  scheduled_.push_back({Clock::now() + after, std::move(action), false});
}

void FakeFormView::PressCloseBox() {
  if (form_->CloseRequested()) Close();
}

void FakeFormView::SetPortList(const std::vector<std::string>& names) {
  ports = names;
  if (!ports.empty()) port_text = ports.front();
}

std::string FakeFormView::FileNameShown(const std::string& bytes) const { return FileNameForDisplay(bytes); }

void FakeFormView::ShowMessage(const std::string& text) {
  // The box takes the focus, the user reads and closes it, and the window is activated again.
  form_->Deactivated(true);
  messages.push_back(text);
  // Posted, the activation runs on a later pass of the loop, after the handler that showed the box
  // has returned.
  Post([this] { form_->Activated(); });
}

std::optional<ChosenFile> FakeFormView::ChooseFile(const std::string& folder) {
  dialog_folder = folder;
  return file_to_choose;
}

void FakeFormView::StartTicking(int milliseconds) {
  tick_interval_ = milliseconds;
  // Each call sets the deadline a full interval from now.
  next_tick_ = Clock::now() + std::chrono::milliseconds(milliseconds);
}

int FakeFormView::TimerRemainingMs() const {
  if (!next_tick_) return -1;
  // An overdue tick reads 0, not a negative count.
  return static_cast<int>(std::max<long long>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(*next_tick_ - Clock::now()).count()));
}

void FakeFormView::ProcessEvents(bool with_input) {
  RunCallsFromTheTransfer();
  while (!posted_.empty()) {
    std::function<void()> action = std::move(posted_.front());
    posted_.pop_front();
    action();
  }
  const Clock::time_point now = Clock::now();
  if (next_tick_ && now >= *next_tick_) {
    // The next deadline counts from now, so a late pass fires one tick, not a burst.
    next_tick_ = now + std::chrono::milliseconds(tick_interval_);
    form_->TimerTicked();
  }
  // Held user input is skipped; after any action the scan restarts at 0, since the action may have
  // added or erased entries and moved the index.
  for (std::size_t i = 0; i < scheduled_.size();) {
    if (scheduled_[i].at > Clock::now() || (scheduled_[i].user_input && !with_input)) {
      ++i;
      continue;
    }
    std::function<void()> action = std::move(scheduled_[i].action);
    scheduled_.erase(scheduled_.begin() + static_cast<std::ptrdiff_t>(i));
    action();
    i = 0;
  }
}

void FakeFormView::RunCallsFromTheTransfer() {
  std::unique_lock lock(mutex_);
  while (!calls_.empty()) {
    std::function<void()> call = std::move(calls_.front());
    calls_.pop_front();
    // Unlocked during the call, so the call can take mutex_ itself and the worker can queue more.
    lock.unlock();
    call();
    lock.lock();
  }
}

void FakeFormView::RunBeside(const std::function<void()>& work) {
  ++beside_;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
    wake_.notify_all();
  });
  while (!done) {
    ProcessEvents(false);  // the user's input waits
    std::unique_lock lock(mutex_);
    // Wakes when the worker ends or queues a call, else after 1 ms so ticks and posted actions
    // keep running.
    wake_.wait_for(lock, 1ms, [&] { return done || !calls_.empty(); });
  }
  worker.join();
  // Makes the calls queued after the last pass, before the worker ended.
  RunCallsFromTheTransfer();
  --beside_;
}

void FakeFormView::OnWindowThread(const std::function<void()>& call) {
  std::atomic<bool> made{false};
  {
    const std::lock_guard lock(mutex_);
    // OnWindowThread does not return before made is set, so the references stay live; setting made
    // under mutex_ keeps the waiter from missing the notify.
    calls_.push_back([&] {
      call();
      {
        const std::lock_guard made_lock(mutex_);
        made = true;
      }
      wake_.notify_all();
    });
  }
  wake_.notify_all();
  std::unique_lock lock(mutex_);
  // Only the pumping thread makes these calls, so the caller must be another thread.
  wake_.wait(lock, [&] { return made.load(); });
}

void FakeFormView::RunFor(int ms) {
  RunUntil([] { return false; }, ms);
}

bool FakeFormView::RunUntil(const std::function<bool()>& pred, int ms) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
  while (!pred() && Clock::now() < until) {
    ProcessEvents(true);
    std::this_thread::sleep_for(1ms);
  }
  return pred();
}

void FakeFormView::RunUntilClosed(int ms) {
  RunUntil([this] { return closed; }, ms);
}

}  // namespace vobisk::test
