#include "serial/device_path.h"
#include "serial/port_name.h"

namespace vobisk {

// Windows opens a serial device by its device path.
std::string PortName::Device() const { return remote() ? text_ : DevicePathFor(text_); }

}  // namespace vobisk
