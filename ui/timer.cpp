#include "ui/timer.h"

namespace vobisk {

namespace {
constexpr int kDefaultIntervalMs = 1000;
}  // namespace

TTimer::TTimer(FormView& view, std::function<void()> on_timer)
    : view_(view), on_timer_(std::move(on_timer)), interval_(kDefaultIntervalMs) {
  view_.StartTicking(interval_);
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (enabled)
    view_.StartTicking(interval_);
  else
    view_.StopTicking();
}

void TTimer::SetInterval(int milliseconds) {
  // A new interval restarts a running countdown; the same one does not.
  if (milliseconds == interval_) return;
  interval_ = milliseconds;
  if (enabled_) view_.StartTicking(interval_);
}

void TTimer::Tick() {
  if (!enabled_) return;
  if (held_ > 0) {
    tick_kept_ = true;
    return;
  }
  on_timer_();
}

void TTimer::Hold() { ++held_; }

void TTimer::Release() {
  if (--held_ > 0 || !tick_kept_) return;
  tick_kept_ = false;
  // Delivered from the event loop, as a tick is, not from inside whatever ends the hold.
  view_.Post([this] {
    if (enabled_) Tick();
  });
}

}  // namespace vobisk
