#pragma once

#include <string>

#include "transfer/firmware_image.h"

namespace vobisk {

struct ImageLoad {
  bool good = false;
  std::string problem;  // why not: "no such file", "not a valid firmware image: ..."
  ImageCheck check;
  std::string sha256;  // of the file's bytes, as read
};

// Reads the image file once, whole, before any port is touched: its digest and its image come
// from the same bytes, whatever happens to the file afterwards.
ImageLoad LoadImageFile(const std::string& path, FirmwareImage& image);

}  // namespace vobisk
