#pragma once

#include <memory>
#include <string>

namespace vobisk::cli {

// A file that records are only ever added to, by several programs at once (two stations on one
// shared disk): each record goes at the end in one write, under a lock on the whole file, and is
// on the disk (fsync, FlushFileBuffers) before Append returns.
class AppendFile {
 public:
  virtual ~AppendFile() = default;
  // False when the record could not be written whole or not made durable.
  virtual bool Append(const std::string& record) = 0;
};

// Opens (or makes) the file for appending; none, with the system's words in `problem`, when it
// cannot be.
std::unique_ptr<AppendFile> OpenAppendFile(const std::string& path, std::string& problem);

// This machine's name, as records name it.
std::string HostName();

}  // namespace vobisk::cli
