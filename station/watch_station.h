#pragma once

#include "ports/port_usage.h"
#include "ports/port_watch.h"
#include "serial/interrupt.h"
#include "station/flash_log.h"
#include "station/run_events.h"
#include "station/station_options.h"
#include "transfer/firmware_image.h"

namespace vobisk {

// A flashing station (--watch): every board that appears after the start is flashed at once, each
// on a thread of its own and beside the others. A board's life: appeared, settling (its port must
// open: retried while it is busy or not yet permitted, then --settle), flashing (the entry unless
// -m, then the upload), updated or failed, waiting for it to go, gone. A board that stays plugged is
// never flashed twice; one that failed is tried again only when it is plugged again. Ports there at
// the start are left alone until they go and come again. Only the ports -p names (by name, device
// or by-id/by-path link) and the adapters --match names are taken, never the system console or a
// login line.
//
// It ends on a stop signal (flashes under way stop, every port closed and restored; 128 + the
// signal) or, with --count N, once N boards have a result (0 when every one was updated, else the
// first failure's code). Returns the exit code.
int RunStation(const StationOptions& options, const FirmwareImage& image, PortWatch& watch, const PortUsage& usage,
               const Interrupt& interrupt, FlashLog* log, WatchReporter& reporter);

}  // namespace vobisk
