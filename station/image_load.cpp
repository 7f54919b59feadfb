/*
 * Reads a firmware file whole after checking that it exists and is a regular file, then hashes and
 * checks those same bytes. The first step that fails sets the problem and returns.
 */
#include "station/image_load.h"

#include <filesystem>
#include <system_error>

#include "station/image_digest.h"
#include "station/result_text.h"
#include "transfer/image_file.h"

namespace vobisk {

namespace {
// No firmware file is anywhere near this; a bigger file is not read into memory.
constexpr std::size_t kLargestFile = 64 << 20;
}  // namespace

ImageLoad LoadImageFile(const std::string& path, FirmwareImage& image) {
  namespace fs = std::filesystem;
  ImageLoad load;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status)) {
    load.problem = "no such file";
    return load;
  }
  if (fs::is_directory(status)) {
    load.problem = "a directory, not a firmware image";
    return load;
  }
  if (!fs::is_regular_file(status)) {
    load.problem = "not a regular file";
    return load;
  }
  const File file = OpenImageFile(path.c_str());
  if (!file) {
    load.problem = "cannot be opened for reading";
    return load;
  }
  std::string bytes;
  char chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;) {
    bytes.append(chunk, n);
    // Checked after each 64 KiB chunk, so reading stops as soon as the total passes the limit.
    if (bytes.size() > kLargestFile) {
      load.problem = "not a valid firmware image: a file of more than 64 MiB";
      return load;
    }
  }
  if (std::ferror(file.get())) {
    // On a read error no digest is made, and the check's verdict alone makes the load bad.
    load.check.verdict = ImageVerdict::kReadError;
  } else {
    load.sha256 = Sha256Hex(bytes);
    load.check = LoadAndCheck(std::string_view(bytes), image);
  }
  load.good = load.check.Good();
  if (!load.good) load.problem = "not a valid firmware image: " + DescribeImage(load.check);
  return load;
}

}  // namespace vobisk
