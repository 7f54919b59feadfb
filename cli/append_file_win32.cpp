/*
 * Windows form of the append-only record file. OpenAppendFile opens the file for appending, making
 * it when absent. Each Append takes an exclusive lock on the whole file, writes the record in one
 * call, flushes it to disk, then unlocks.
 */
#include <windows.h>

#include "cli/append_file.h"
#include "serial/port_failure.h"

namespace vobisk::cli {

namespace {

class WindowsAppendFile final : public AppendFile {
 public:
  explicit WindowsAppendFile(HANDLE file) : file_(file) {}
  ~WindowsAppendFile() override { ::CloseHandle(file_); }
  WindowsAppendFile(const WindowsAppendFile&) = delete;
  WindowsAppendFile& operator=(const WindowsAppendFile&) = delete;

  bool Append(const std::string& record) override {
    // FILE_APPEND_DATA puts each write at the end; the lock on the whole file keeps other
    // programs' records out of this one.
    OVERLAPPED whole{};
    // MAXDWORD for both the low and high length covers every byte the file could have. No
    // fail-at-once flag is given, so this waits while another program holds the lock. If locking
    // fails, nothing is written.
    if (!::LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) return false;
    DWORD written = 0;
    // A short write is not retried: the call counts as failed unless every byte was written and
    // then flushed.
    const bool ok = ::WriteFile(file_, record.data(), static_cast<DWORD>(record.size()), &written, nullptr) &&
                    written == record.size() && ::FlushFileBuffers(file_);
    ::UnlockFileEx(file_, 0, MAXDWORD, MAXDWORD, &whole);
    return ok;
  }

 private:
  const HANDLE file_;
};

}  // namespace

std::unique_ptr<AppendFile> OpenAppendFile(const std::string& path, std::string& problem) {
  // Sharing read and write lets other programs, such as a second station, keep the file open at
  // the same time.
  const HANDLE file = ::CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    problem = SystemErrorText(static_cast<int>(::GetLastError()));
    return nullptr;
  }
  return std::make_unique<WindowsAppendFile>(file);
}

std::string HostName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  // The length goes in as the buffer size and comes back as the name's length without its
  // terminating null. On failure the name is empty.
  DWORD length = sizeof name;
  return ::GetComputerNameA(name, &length) ? std::string(name, length) : std::string();
}

}  // namespace vobisk::cli
