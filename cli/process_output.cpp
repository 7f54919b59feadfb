/*
 * Standard output gets its own writer, and standard error gets a second one only when it is a
 * different file. Drain drains output first, then error, and reports true only if both finished.
 */
#include "cli/process_output.h"

namespace vobisk::cli {

namespace {
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;
}  // namespace

ProcessOutput::ProcessOutput() : out_(kStandardOutput) {
  if (!SameFile(kStandardOutput, kStandardError)) err_ = std::make_unique<StreamWriter>(kStandardError);
}

bool ProcessOutput::Drain(const Interrupt& stop, std::chrono::milliseconds grace) {
  const bool out = out_.Drain(stop, grace);
  return (!err_ || err_->Drain(stop, grace)) && out;
}

}  // namespace vobisk::cli
