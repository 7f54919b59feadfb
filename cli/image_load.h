#pragma once

#include <string>

#include "transfer/firmware_image.h"

namespace vobisk::cli {

struct ImageLoad {
  bool good = false;
  std::string problem;  // why not: "no such file", "not a valid firmware image: ..."
  ImageCheck check;
};

// Reads and checks the image file before any port is touched.
ImageLoad LoadImageFile(const std::string& path, FirmwareImage& image);

}  // namespace vobisk::cli
