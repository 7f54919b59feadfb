#pragma once

#include <string>

namespace vobisk {

// What the upload and the bootloader entry have to tell the user, at the moment the window tells
// it. The window decides how (a message box or its status line) and in which words.
enum class WindowNotice {
  kImageNotFound,       // the image file did not open
  kPortNotAvailable,    // the upload's port did not open
  kImageDamaged,        // the image was refused before a byte went out
  kDeviceNotAnswering,  // no answer, a line that never went quiet, or the device went away
  kUpdateFinished,      // every packet accepted
  kEntryPortMissing,    // the bootloader entry's port did not open
};

// What the upload and the bootloader entry need of the main window. Every operation does nothing
// by default: a front end without a window (NoWindow) has nothing to show.
class UploadWindow {
 public:
  virtual ~UploadWindow() = default;
  virtual void SetProgressPosition(int /*position 0 to 100*/) {}
  virtual void SetProgressVisible(bool) {}
  // Returns when the user has seen it (a message box waits until it is closed).
  virtual void Tell(WindowNotice) {}
  // The texts of the port box and the file field (UTF-8, the file's name as its bytes).
  virtual std::string PortText() const { return {}; }
  virtual std::string FirmwareFileText() const { return {}; }
};

// The window of a front end that has none.
inline UploadWindow& NoWindow() {
  static UploadWindow none;
  return none;
}

}  // namespace vobisk
