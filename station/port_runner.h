#pragma once

#include <system_error>
#include <vector>

#include "ports/port_usage.h"
#include "serial/interrupt.h"
#include "station/flash_log.h"
#include "station/run_events.h"
#include "transfer/firmware_image.h"

namespace vobisk {

// One port's update on the calling thread, with a port object of its own: the bootloader entry
// (unless the bootloader was started by hand), the one-second pause, the upload, told to the
// reporter as slot `slot`. Its record goes to the log (when there is one) before its result is
// told.
PortReport FlashOne(const PortLabel& port, const std::optional<UsbDetails>& usb, const FirmwareImage& image,
                    bool manual_bootloader, const Interrupt& interrupt, const PortUsage& usage, FlashLog* log,
                    Reporter& reporter, std::size_t slot);

// A port whose thread could not be started: it did not open, as far as the run goes.
PortReport NotStarted(const PortLabel& port, const std::system_error& error);

// A port's end: its attempt id and end time given, its record kept first (when there is a log),
// then its result told.
void Conclude(PortReport& report, const std::optional<UsbDetails>& usb, FlashLog* log, Reporter& reporter,
              std::size_t slot);

// Updates every port with the (checked) image at the same time, each on a thread of its own
// (FlashOne). The interrupt stops them all, each closing its port. A port whose thread cannot be
// started fails alone. Returns the reports in port order once every run has ended.
std::vector<PortReport> FlashPorts(const std::vector<PortLabel>& ports, const FirmwareImage& image,
                                   bool manual_bootloader, const Interrupt& interrupt, const PortUsage& usage,
                                   FlashLog* log, Reporter& reporter);

}  // namespace vobisk
