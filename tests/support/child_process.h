#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vobisk::test {

// How a child ended: its exit code, 128 + the signal that killed it (as a shell reports it), or
// -1 when it did not end in the time given (it is killed then) or could not be waited for.
using ExitStatus = int;

// The capabilities through which root gets past a terminal's exclusive flag and past file modes.
// Tests drop them to see what an ordinary user sees (CI runs as root).
enum class Privilege { kAsIs, kNoAdmin, kNoAdminNoFileOverride };

// Runs fn in a forked child with the given privilege and returns its exit status.
ExitStatus RunInChild(Privilege privilege, const std::function<int()>& fn);

// A child process that runs `hold` (which opens something and returns 0 once it holds it) and
// then keeps holding until the object is destroyed.
class HoldingChild {
 public:
  explicit HoldingChild(const std::function<int()>& hold);
  ~HoldingChild();
  HoldingChild(const HoldingChild&) = delete;
  HoldingChild& operator=(const HoldingChild&) = delete;

  // Whether `hold` succeeded in the child.
  bool holding() const { return holding_; }

 private:
  pid_t pid_ = -1;
  int release_fd_ = -1;
  bool holding_ = false;
};

// Another copy of this program holding a port, opened the way this program opens it (locked and
// marked exclusive), until the object is destroyed.
class PortHolder {
 public:
  // device_path as the program forms it ("\\.\" and a port text) or a port text.
  explicit PortHolder(const std::string& device_path);
  bool holding() const { return child_.holding(); }

 private:
  HoldingChild child_;
};

// A program run as a child: args[0] is its path. Its standard output goes to a pipe that the
// test reads (or to a file), its standard error to a file or where the test's own goes, its
// standard input is /dev/null.
class ChildProgram {
 public:
  struct Options {
    std::filesystem::path dir{};             // working directory; empty: the test's
    std::filesystem::path stdout_file{};     // empty: a pipe, read with ReadLine/ReadAll
    std::filesystem::path stderr_file{};     // empty: the test's own standard error
    bool closed_standard = false;            // starts with standard input, output and error closed
    std::vector<std::string> environment{};  // NAME=VALUE added to the test's own
  };

  explicit ChildProgram(const std::vector<std::string>& args) : ChildProgram(args, Options{}) {}
  ChildProgram(const std::vector<std::string>& args, const Options& options);
  // A child still running is killed.
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The next line of its output, without the line end; empty at end of output or on timeout.
  std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Its output until it closes it, or until the timeout.
  std::string ReadAll(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // Closes the test's end of the output pipe, as a reader that has read enough would.
  void CloseOutput();
  void Signal(int signal) const;
  // Waits for the end, at most `limit`.
  ExitStatus Wait(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Sends the signal, then waits.
  ExitStatus Stop(int signal, std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffered_;
};

}  // namespace vobisk::test
