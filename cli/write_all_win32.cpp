/*
 * Writes the whole text to a descriptor in chunks, writing again after signal interruptions;
 * treats two descriptors as one destination when both are consoles.
 */
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "cli/process_output.h"
#include "cli/stream_writer.h"

namespace vobisk::cli {

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // Each chunk is capped at INT_MAX because _write returns an int count.
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(text.size() - done, INT_MAX));
    const int n = ::_write(fd, text.data() + done, chunk);
    if (n > 0)
      done += static_cast<std::size_t>(n);
    else if (!(n < 0 && errno == EINTR))
      return false;
  }
  return true;
}

bool SameFile(int fd, int other_fd) {
  // Both on one console: the same window shows them.
  DWORD mode = 0;
  // Only whether GetConsoleMode succeeds matters; mode is overwritten and never read.
  const auto console = [&](int f) {
    return ::GetConsoleMode(reinterpret_cast<HANDLE>(::_get_osfhandle(f)), &mode) != 0;
  };
  return console(fd) && console(other_fd);
}

}  // namespace vobisk::cli
