#pragma once

#include <QObject>
#include <QTimer>

namespace vobisk {

// A repeating timer with an on/off switch. Unlike QTimer::start, switching it on while it is on,
// or setting the interval it already has, leaves the running countdown alone: a second Start
// during a pending delay must not move the delay's deadline.
class TTimer : public QObject {
  Q_OBJECT

 public:
  // Created on, with an interval of 1000 ms; the window switches it off before anything runs.
  explicit TTimer(QObject* parent = nullptr);

  bool Enabled() const { return timer_.isActive(); }
  void SetEnabled(bool enabled);
  int Interval() const { return timer_.interval(); }
  // Milliseconds to the next tick, -1 when off.
  int RemainingMs() const { return timer_.remainingTime(); }
  void SetInterval(int milliseconds);

  // While held (the calls nest), a tick is not delivered but kept, and delivered once the hold
  // ends if the timer is still on then: as a window busy with something else meets a late tick.
  void Hold();
  void Release();

 signals:
  void OnTimer();

 private:
  void Tick();

  QTimer timer_;
  int held_ = 0;
  bool tick_kept_ = false;
};

}  // namespace vobisk
