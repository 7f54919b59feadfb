/*
 * Test helpers that run code or programs in child processes. RunInChild forks, can drop Linux
 * capabilities in the child before running a function, and waits for its status. HoldingChild
 * keeps a forked child alive after it reports its hold function's result, until the object is
 * destroyed; PortHolder uses it to keep a serial port open in another process. ChildProgram spawns
 * a program with redirected standard streams and reads its output under timeouts. Statuses are the
 * exit code, 128 plus the signal for a killed child, and -1 for failure or timeout.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <thread>
#include <utility>

#include "serial/com_port.h"
#include "serial/device_path.h"

namespace vobisk::test {

namespace {

using Clock = std::chrono::steady_clock;

// Runs in the forked child; a failed capget or capset exits with 120 or 121, so the parent sees a
// distinct status.
void Drop(Privilege privilege) {
  if (privilege == Privilege::kAsIs) return;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) ::_exit(120);
  auto clear = [&](int cap) {
    // Version 3 spreads capabilities over two 32-bit words: capability 33, for instance, is bit 1
    // of word 1. Clearing the bit in permitted as well as effective keeps the child from raising
    // it again, and clearing it in inheritable keeps programs it executes from getting it.
    data[cap / 32].effective &= ~(std::uint32_t{1} << (cap % 32));
    data[cap / 32].permitted &= ~(std::uint32_t{1} << (cap % 32));
    data[cap / 32].inheritable &= ~(std::uint32_t{1} << (cap % 32));
  };
  clear(CAP_SYS_ADMIN);
  if (privilege == Privilege::kNoAdminNoFileOverride) {
    clear(CAP_DAC_OVERRIDE);
    clear(CAP_DAC_READ_SEARCH);
    clear(CAP_FOWNER);
  }
  if (::syscall(SYS_capset, &header, data) != 0) ::_exit(121);
}

ExitStatus StatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // For example, a child killed by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Waits for pid, at most `limit` (no limit when negative); kills it when the time is up.
ExitStatus WaitForChild(pid_t pid, std::chrono::milliseconds limit) {
  int status = 0;
  // A negative limit blocks until the child ends.
  if (limit.count() < 0) return ::waitpid(pid, &status, 0) == pid ? StatusOf(status) : -1;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return StatusOf(status);
    if (done < 0) return -1;
    // On timeout the child is killed and reaped so no zombie is left; -1 is then the same as a
    // failed waitpid.
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    // Polls every 5 ms instead of blocking, so the deadline can be checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

ExitStatus RunInChild(Privilege privilege, const std::function<int()>& fn) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Capabilities are dropped before fn runs; _exit skips the atexit handlers and static
    // destructors the child inherited from the parent.
    Drop(privilege);
    ::_exit(fn());
  }
  return WaitForChild(pid, std::chrono::milliseconds(-1));
}

// Two pipes: ready carries the hold result back to the parent, and release keeps the child blocked
// until the parent closes its end.
HoldingChild::HoldingChild(const std::function<int()>& hold) {
  int ready[2], release[2];
  if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    // The result is cut to a char; only 0 counts as holding.
    const char result = static_cast<char>(hold());
    (void)!::write(ready[1], &result, 1);
    char c;
    (void)!::read(release[0], &c, 1);  // returns when the parent closes its end
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  release_fd_ = release[1];
  char result = 1;
  // If the child dies before writing, read returns 0 and holding_ is false.
  holding_ = ::read(ready[0], &result, 1) == 1 && result == 0;
  ::close(ready[0]);
}

// Closing the release end wakes the child's read, so it exits and can then be reaped.
HoldingChild::~HoldingChild() {
  if (release_fd_ >= 0) ::close(release_fd_);
  if (pid_ > 0) WaitForChild(pid_, std::chrono::milliseconds(-1));
}

ChildProgram::ChildProgram(const std::vector<std::string>& args, const Options& options) {
  int pipe_fds[2] = {-1, -1};
  // The pipe is needed only when standard output goes neither to a file nor nowhere. O_CLOEXEC
  // does not stop the child's copy, because dup2 onto STDOUT_FILENO makes a descriptor without
  // that flag.
  if (options.stdout_file.empty() && !options.closed_standard && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With closed_standard the program starts with none of the three standard descriptors open.
  if (options.closed_standard) {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) posix_spawn_file_actions_addclose(&actions, fd);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (options.stdout_file.empty())
      posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    else
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.stdout_file.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!options.stderr_file.empty())
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.stderr_file.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  // addchdir_np is a glibc extension.
  if (!options.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.dir.c_str());
  std::vector<std::string> all = args;
  std::vector<char*> argv;
  // data() must give non-const char*, hence the copy of args.
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = options.environment;
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  // The entries from options are placed before the inherited environment.
  for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
  envp.push_back(nullptr);
  // posix_spawn does not search PATH, so argv[0] must be a path to the program; a failed spawn
  // leaves pid_ at -1.
  if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so that reads see end of file once the program closes its
  // output.
  if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
  out_ = pipe_fds[0];
}

ChildProgram::~ChildProgram() {
  // A child still running is killed and reaped.
  if (pid_ > 0) Stop(SIGKILL);
  if (out_ >= 0) ::close(out_);
}

// Returns one line without its newline, or an empty string on timeout, closed output or end of
// file, which cannot be told from an empty line. Bytes after the newline stay in buffered_ for the
// next call.
std::string ChildProgram::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (buffered_.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{out_, POLLIN, 0};
    if (out_ < 0 || left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
    char chunk[256];
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0) return {};
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
  const std::size_t end = buffered_.find('\n');
  std::string line = buffered_.substr(0, end);
  buffered_.erase(0, end + 1);
  return line;
}

std::string ChildProgram::ReadAll(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{out_, POLLIN, 0};
    if (out_ < 0 || left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char chunk[4096];
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0) break;
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
  // Returns everything gathered, including what ReadLine left buffered, and empties the buffer.
  return std::exchange(buffered_, {});
}

void ChildProgram::CloseOutput() {
  if (out_ >= 0) ::close(out_);
  out_ = -1;
}

void ChildProgram::Signal(int signal) const {
  if (pid_ > 0) ::kill(pid_, signal);
}

ExitStatus ChildProgram::Wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  const ExitStatus status = WaitForChild(pid_, limit);
  // pid_ is cleared so that Signal and the destructor never touch a reaped pid that might be
  // reused.
  pid_ = -1;
  return status;
}

ExitStatus ChildProgram::Stop(int signal, std::chrono::milliseconds limit) {
  Signal(signal);
  return Wait(limit);
}

PortHolder::PortHolder(const std::string& device_path)
    : child_([device_path] {
        // The port object outlives the lambda's return, so the port stays open while the child
        // waits for release.
        static TComPort held;  // lives in the child until it exits
        // A path that already starts with kDevicePathPrefix is used as it is; anything else goes
        // through DevicePathFor.
        const std::string path =
            device_path.rfind(kDevicePathPrefix, 0) == 0 ? device_path : DevicePathFor(device_path);
        // 0 means the port is held, which HoldingChild reads as holding.
        return held.Open(path.c_str(), 57600, 2000) ? 0 : 1;
      }) {}

}  // namespace vobisk::test
