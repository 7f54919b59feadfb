/*
 * Appends records to a disk file on Windows, under an exclusive LockFileEx lock on the whole byte
 * range. Append takes the lock first. Lock reopens the path when the open handle is no longer the
 * file the path names, so records follow a rotated log, and this is why `file_` is not const.
 * WriteWhole then writes at the size read under the lock, with a newline first when the last byte
 * is not one, and flushes. On failure it cuts the file back to where the record began, and the
 * lock is released in either case.
 */
#include <windows.h>

#include "serial/port_failure.h"
#include "station/append_file.h"
#include "station/lock_wait.h"

namespace vobisk {

namespace {

// Reads the calling thread's last error, so it must be called right after the failing call, before
// another API call changes it.
std::string LastError() { return SystemErrorText(static_cast<int>(::GetLastError())); }

// The identity of an open file: its volume and index.
bool Identity(HANDLE file, BY_HANDLE_FILE_INFORMATION& info) { return ::GetFileInformationByHandle(file, &info); }

// The volume serial and the 64-bit file index name one file, so two handles opened through
// different paths to one file compare equal.
bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Opens the regular file at path for appending, making it when it is not there.
HANDLE OpenRegular(const std::string& path, std::string& problem) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  // A directory gets its own message. A missing path (INVALID_FILE_ATTRIBUTES) goes on to be
  // created.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    problem = "a directory, not a regular file";
    return INVALID_HANDLE_VALUE;
  }
  // FILE_READ_DATA lets WriteWhole read the last byte. The share flags let other programs write to
  // the file and rename or delete it (a rotation) while it is open. OPEN_ALWAYS makes the file
  // when it is missing.
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE | FILE_READ_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    problem = LastError();
    return file;
  }
  // Anything but FILE_TYPE_DISK, such as a pipe, a console or a character device, is refused.
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    problem = "a device or a pipe, not a regular file";
    ::CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  BY_HANDLE_FILE_INFORMATION opened{};
  Identity(file, opened);
  // Only standard handles that are disk files are compared, so a console or a pipe as output never
  // matches.
  for (const DWORD standard : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    BY_HANDLE_FILE_INFORMATION output{};
    const HANDLE handle = ::GetStdHandle(standard);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_DISK &&
        Identity(handle, output) && SameFile(output, opened)) {
      problem = standard == STD_OUTPUT_HANDLE ? "the program's standard output" : "the program's standard error";
      ::CloseHandle(file);
      return INVALID_HANDLE_VALUE;
    }
  }
  return file;
}

class WindowsAppendFile final : public AppendFile {
 public:
  WindowsAppendFile(std::string path, HANDLE file, const Interrupt& stop)
      : path_(std::move(path)), file_(file), stop_(stop) {}
  ~WindowsAppendFile() override { ::CloseHandle(file_); }
  WindowsAppendFile(const WindowsAppendFile&) = delete;
  WindowsAppendFile& operator=(const WindowsAppendFile&) = delete;

  // The unlock comes even when the write failed, over the same range from offset 0 with length
  // MAXDWORD:MAXDWORD, so the lock is never left held.
  bool Append(const std::string& record, std::string& problem) override {
    if (!Lock(problem)) return false;
    const bool written = WriteWhole(record, problem);
    OVERLAPPED whole{};
    ::UnlockFileEx(file_, 0, MAXDWORD, MAXDWORD, &whole);
    return written;
  }

 private:
  bool Lock(std::string& problem) {
    LockWait wait(stop_);
    for (;;) {
      OVERLAPPED whole{};
      // LOCKFILE_FAIL_IMMEDIATELY makes each attempt return at once. ERROR_LOCK_VIOLATION means
      // another holder has the lock, and LockWait paces the retries until it gives up or the stop
      // comes.
      if (::LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        if (StillNamed()) return true;
        ::UnlockFileEx(file_, 0, MAXDWORD, MAXDWORD, &whole);
        // The lock is dropped before reopening, and the loop then locks the new file. If reopening
        // fails, the old handle stays and `problem` says why.
        const HANDLE file = OpenRegular(path_, problem);
        if (file == INVALID_HANDLE_VALUE) return false;
        ::CloseHandle(file_);
        file_ = file;
        continue;
      }
      if (::GetLastError() != ERROR_LOCK_VIOLATION) {
        problem = LastError();
        return false;
      }
      if (!wait.Again()) {
        problem = kLockHeldTooLong;
        return false;
      }
    }
  }

  // Whether the path still names the open file (it was not rotated away).
  bool StillNamed() const {
    // Opens with attributes-only access. It is false when the path is gone, so a log moved away
    // with no new file in its place is made again by OpenRegular.
    const HANDLE named =
        ::CreateFileA(path_.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    const bool same = Identity(named, a) && Identity(file_, b) && SameFile(a, b);
    ::CloseHandle(named);
    return same;
  }

  bool WriteWhole(const std::string& record, std::string& problem) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file_, &size)) {
      problem = LastError();
      return false;
    }
    std::string line = record;
    if (size.QuadPart > 0) {
      char last = '\n';
      DWORD got = 0;
      OVERLAPPED at{};
      // The 64-bit offset is split into low and high halves: a size of 4294967312 reads at
      // 4294967311, which is Offset 15 and OffsetHigh 1.
      at.Offset = static_cast<DWORD>(size.QuadPart - 1);
      at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
      if (::ReadFile(file_, &last, 1, &got, &at) && got == 1 && last != '\n') line = "\n" + record;
    }
    // At the end, under the lock: nobody else appends in between.
    DWORD written = 0;
    // The handle has no append mode, so the position is set to the size read under the lock. A
    // short write counts as a failure, as does a failed flush.
    if (::SetFilePointerEx(file_, size, nullptr, FILE_BEGIN) &&
        ::WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) && written == line.size() &&
        ::FlushFileBuffers(file_))
      return true;
    problem = LastError();
    // The part that went out is taken back: the file ends where the record began.
    ::SetFilePointerEx(file_, size, nullptr, FILE_BEGIN);
    ::SetEndOfFile(file_);
    return false;
  }

  const std::string path_;
  HANDLE file_;
  const Interrupt& stop_;
};

}  // namespace

// Null, with `problem` set by OpenRegular, when the path is refused or cannot be opened.
std::unique_ptr<AppendFile> OpenAppendFile(const std::string& path, const Interrupt& stop, std::string& problem) {
  const HANDLE file = OpenRegular(path, problem);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<WindowsAppendFile>(path, file, stop);
}

std::string HostName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  // On success, GetComputerNameA sets `length` to the characters written without the terminator;
  // the result is empty on failure.
  DWORD length = sizeof name;
  return ::GetComputerNameA(name, &length) ? std::string(name, length) : std::string();
}

}  // namespace vobisk
