#pragma once

#include <string>

namespace vobisk::cli {

// Where vobisk-flash's reporters put their text: standard output and standard error. Putting text
// never waits for whoever reads it.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // Text that must be written (results, messages, the end).
  virtual void Out(std::string text) = 0;
  virtual void Err(std::string text) = 0;
  // Text that only the latest of its key matters for (progress, a redrawn view): it replaces a
  // text of the same key that is still waiting, and it is what gets dropped when the reader
  // falls behind.
  virtual void OutLatest(const std::string& key, std::string text) = 0;
};

}  // namespace vobisk::cli
