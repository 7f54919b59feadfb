#pragma once

#include <cstdio>
#include <memory>

namespace vobisk {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens a firmware file for reading. Only a regular file, or a link to one, is a firmware file:
// a directory, a FIFO or a device is not found, and the open never blocks on one (a FIFO without
// a writer would block for ever). The path is used as given, a relative one against the current
// directory. Null when the file is not there, not regular, or not readable.
File OpenImageFile(const char* path);

}  // namespace vobisk
