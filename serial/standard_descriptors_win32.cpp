#include "serial/standard_descriptors.h"

namespace vobisk {

// A port on Windows is a handle, never one of the C runtime's descriptors: nothing to guard.
void EnsureStandardDescriptors() {}

}  // namespace vobisk
