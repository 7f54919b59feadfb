#pragma once

#include "serial/clock.h"
#include "serial/interrupt.h"

namespace vobisk {

// What a port's waits heed besides the device: the clock that decides its read time-outs, and an
// interrupt that ends any wait at once. Both outlive the port; null means the steady clock and
// no interrupt.
struct PortWaits {
  const Clock* clock = nullptr;
  const Interrupt* interrupt = nullptr;
};

}  // namespace vobisk
