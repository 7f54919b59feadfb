#pragma once

#include <functional>

#include "ui/form_view.h"

namespace vobisk {

// The window's repeating timer with an on/off switch, on the view's ticks. Switching it on while
// it is on, or setting the interval it already has, leaves the running countdown alone: a second
// Start during a pending delay must not move the delay's deadline.
class TTimer {
 public:
  // Created on, with an interval of 1000 ms; the window switches it off before anything runs.
  TTimer(FormView& view, std::function<void()> on_timer);

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  int Interval() const { return interval_; }
  void SetInterval(int milliseconds);

  // The view's tick: OnTimer, unless held.
  void Tick();
  // While held (the calls nest), a tick is not delivered but kept, and delivered once the hold
  // ends if the timer is still on then: as a window busy with something else meets a late tick.
  void Hold();
  void Release();

 private:
  FormView& view_;
  std::function<void()> on_timer_;
  bool enabled_ = true;
  int interval_;
  int held_ = 0;
  bool tick_kept_ = false;
};

}  // namespace vobisk
