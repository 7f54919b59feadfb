#pragma once

#include <string>

namespace vobisk {

// What an update run has to tell the user, at the moment the window tells it. The window decides
// how (a message box or its status line) and in which words.
enum class WindowNotice {
  kImageNotFound,       // the image file did not open
  kPortNotAvailable,    // the upload's port did not open
  kImageDamaged,        // the image was refused before a byte went out
  kDeviceNotAnswering,  // no answer, a line that never went quiet, or the device went away
  kUpdateFinished,      // every packet accepted
  kEntryPortMissing,    // the bootloader entry's port did not open
};

// What an update run needs of the main window: the progress bar, the notices, the texts of the
// port box and the file field.
class UploadWindow {
 public:
  virtual ~UploadWindow() = default;
  virtual void SetProgressPosition(int position /*0 to 100*/) = 0;
  virtual void SetProgressVisible(bool visible) = 0;
  // Returns when the user has seen it (a message box waits until it is closed).
  virtual void Tell(WindowNotice notice) = 0;
  // The texts of the port box and the file field (UTF-8, the file's name as its bytes).
  virtual std::string PortText() const = 0;
  virtual std::string FirmwareFileText() const = 0;
};

}  // namespace vobisk
