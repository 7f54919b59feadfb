#pragma once

#include <QObject>

#include "transfer/upload_window.h"

namespace vobisk {

// The window as a transfer on another thread sees it: every call is carried over to the thread
// that owns `context` (the window's) and made there, and the caller waits until it has been made.
// That thread must keep processing events meanwhile; a message box it opens runs its own loop.
class WindowRelay final : public UploadWindow {
 public:
  WindowRelay(QObject& context, UploadWindow& window) : context_(context), window_(window) {}

  void SetProgressPosition(int position) override;
  void SetProgressVisible(bool visible) override;
  void Tell(WindowNotice notice) override;
  std::string PortText() const override;
  std::string FirmwareFileText() const override;

 private:
  template <typename F>
  void OnWindowThread(F&& call) const;

  QObject& context_;
  UploadWindow& window_;
};

}  // namespace vobisk
