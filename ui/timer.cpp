#include "ui/timer.h"

namespace vobisk {

namespace {
constexpr int kDefaultIntervalMs = 1000;
}  // namespace

TTimer::TTimer(QObject* parent) : QObject(parent) {
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(kDefaultIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &TTimer::Tick);
  timer_.start();
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled && !timer_.isActive()) timer_.start();
  if (!enabled) timer_.stop();
}

void TTimer::SetInterval(int milliseconds) {
  // A new interval restarts a running countdown; the same one does not.
  if (milliseconds != timer_.interval()) timer_.setInterval(milliseconds);
}

void TTimer::Tick() {
  if (held_ > 0) {
    tick_kept_ = true;
    return;
  }
  emit OnTimer();
}

void TTimer::Hold() { ++held_; }

void TTimer::Release() {
  if (--held_ > 0 || !tick_kept_) return;
  tick_kept_ = false;
  // Delivered from the event loop, as a tick is, not from inside whatever ends the hold.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (timer_.isActive()) Tick();
      },
      Qt::QueuedConnection);
}

}  // namespace vobisk
