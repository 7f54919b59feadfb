#pragma once

#include <vector>

#include "cli/port_usage.h"
#include "cli/reporter.h"
#include "serial/interrupt.h"
#include "transfer/firmware_image.h"

namespace vobisk::cli {

// Updates every port with the (checked) image at the same time, each on a thread of its own with
// its own port object: the bootloader entry (unless the bootloader was started by hand), the
// one-second pause, the upload. The interrupt stops them all, each closing its port. A port whose
// thread cannot be started fails alone. Returns the reports in port order once every run has
// ended.
std::vector<PortReport> FlashPorts(const std::vector<PortLabel>& ports, const FirmwareImage& image,
                                   bool manual_bootloader, const Interrupt& interrupt, const PortUsage& usage,
                                   Reporter& reporter);

}  // namespace vobisk::cli
