#pragma once

#include <chrono>
#include <memory>

#include "cli/output_sink.h"
#include "cli/stream_writer.h"
#include "serial/interrupt.h"

namespace vobisk::cli {

// The program's standard output and standard error, each written by a thread of its own; by one
// thread for both where they are the same file (a terminal), so that they stay in order.
class ProcessOutput final : public OutputSink {
 public:
  ProcessOutput();

  void Out(std::string text) override { out_.Put(std::move(text)); }
  void Err(std::string text) override { (err_ ? *err_ : out_).Put(std::move(text)); }
  void OutLatest(const std::string& key, std::string text) override { out_.PutLatest(key, std::move(text)); }

  // Waits until everything is written; after a stop request at most `grace` longer. Whether
  // everything was written: if not, a writer is stuck on a reader that does not read, and the
  // program must end without waiting for it (std::_Exit).
  bool Drain(const Interrupt& stop, std::chrono::milliseconds grace);
  // Standard output could not be written (a full disk, a reader that went away).
  bool OutFailed() const { return out_.Failed(); }

 private:
  StreamWriter out_;
  std::unique_ptr<StreamWriter> err_;  // none when standard error is the same file as the output
};

// Whether two descriptors are the same open file (a terminal both are on, say).
bool SameFile(int fd, int other_fd);

}  // namespace vobisk::cli
