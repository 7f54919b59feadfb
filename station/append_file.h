#pragma once

#include <memory>
#include <string>

#include "serial/interrupt.h"

namespace vobisk {

// A file that records (lines) are only ever added to, by several programs at once (two stations
// on one shared disk). Each record goes at the end of the file that the path names at that moment
// (a log rotated away is followed, one cut short in place goes on at its new end), in one write
// under a lock on the whole file, on a line of its own (a file whose last line was left without
// its end by a crash gets one first), and is on the disk (fsync, FlushFileBuffers) before Append
// returns. A record is written whole or not at all: what a full disk let through is cut off again.
class AppendFile {
 public:
  virtual ~AppendFile() = default;
  // False, with why in `problem`, when the record could not be written whole and made durable
  // (the disk is full, the lock was not had in time, the path names no regular file any more).
  virtual bool Append(const std::string& record, std::string& problem) = 0;
};

// Opens (or makes) the file for appending; none, with why in `problem`, when it cannot be. Only a
// regular file is taken: a FIFO, a device, a socket or a terminal (a port, /dev/stdout on a pipe)
// is refused without being opened for writing, and so is the program's own standard output or
// error. The wait for another program's lock is a LockWait.
std::unique_ptr<AppendFile> OpenAppendFile(const std::string& path, const Interrupt& stop, std::string& problem);

// This machine's name, as records name it.
std::string HostName();

}  // namespace vobisk
