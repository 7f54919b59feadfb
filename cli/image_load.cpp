/*
 * Checks the firmware path with one filesystem status call, so that a missing file, a directory, a
 * non-regular file and an unopenable file each get their own problem text. Only then does it read
 * and check the image into the caller's FirmwareImage. good is true only when that check passes.
 */
#include "cli/image_load.h"

#include <filesystem>
#include <system_error>

#include "cli/result_text.h"
#include "transfer/image_file.h"

namespace vobisk::cli {

ImageLoad LoadImageFile(const std::string& path, FirmwareImage& image) {
  namespace fs = std::filesystem;
  ImageLoad load;
  std::error_code error;
  // The error_code overload reports failure instead of throwing; any status error is reported as
  // "no such file".
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status)) {
    load.problem = "no such file";
  } else if (fs::is_directory(status)) {
    load.problem = "a directory, not a firmware image";
  } else if (!fs::is_regular_file(status)) {
    load.problem = "not a regular file";
  } else if (File file = OpenImageFile(path.c_str()); !file) {
    load.problem = "cannot be opened for reading";
  } else {
    load.check = LoadAndCheck(file.get(), image);
    load.good = load.check.Good();
    if (!load.good) load.problem = "not a valid firmware image: " + DescribeImage(load.check);
  }
  return load;
}

}  // namespace vobisk::cli
