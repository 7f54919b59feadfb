/*
 * Busy-waits on the pump's millisecond tick counter, handling pending events between readings.
 */
#include "ui/wait_processing_messages.h"

namespace vobisk {

std::uint32_t WaitProcessingMessages(std::uint32_t milliseconds, const MessagePump& pump) {
  const std::uint32_t start = pump.tick_count();
  for (;;) {
    // For example, with a start of 4294967290 and a reading of 5, the difference wraps to 11 ms.
    const std::uint32_t elapsed = pump.tick_count() - start;  // unsigned: wrap-safe
    if (elapsed >= milliseconds) return elapsed;
    pump.process_pending_events();
  }
}

}  // namespace vobisk
