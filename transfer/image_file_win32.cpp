#include <windows.h>

#include "transfer/image_file.h"

namespace vobisk {

File OpenImageFile(const char* path) {
  // A directory or a device is no firmware file; Windows has no FIFOs that an open waits on.
  const DWORD attributes = ::GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
    return nullptr;
  return File(std::fopen(path, "rb"));
}

}  // namespace vobisk
