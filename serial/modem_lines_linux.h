#pragma once

namespace vobisk::platform {

// Opening a port drops DTR and RTS with one TIOCMBIC request. A pseudo-terminal has no modem
// lines to look at, so the request is made through this replaceable call: a test installs its
// own to see the request and to answer it as a device without modem lines would (ENOTTY, EINVAL).
using ModemLineIoctl = int (*)(int fd, unsigned long request, int* lines);

// Installs `call` for the modem-line request of every later open; returns the one it replaces.
ModemLineIoctl ReplaceModemLineIoctl(ModemLineIoctl call);

}  // namespace vobisk::platform
