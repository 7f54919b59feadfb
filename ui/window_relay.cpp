/*
 * Carries each UploadWindow call to the thread that owns the context object and blocks until it
 * has run there, so the lambdas can capture the caller's locals by reference.
 */
#include "ui/window_relay.h"

#include <QMetaObject>
#include <QThread>

namespace vobisk {

template <typename F>
void WindowRelay::OnWindowThread(F&& call) const {
  // On the window's own thread the call runs at once, because a blocking queued call to the same
  // thread would deadlock.
  if (QThread::currentThread() == context_.thread())
    call();
  else
    QMetaObject::invokeMethod(&context_, std::forward<F>(call), Qt::BlockingQueuedConnection);
}

void WindowRelay::SetProgressPosition(int position) {
  OnWindowThread([&] { window_.SetProgressPosition(position); });
}

void WindowRelay::SetProgressVisible(bool visible) {
  OnWindowThread([&] { window_.SetProgressVisible(visible); });
}

void WindowRelay::Tell(WindowNotice notice) {
  OnWindowThread([&] { window_.Tell(notice); });
}

std::string WindowRelay::PortText() const {
  std::string text;
  // text is written on the window thread and read here only after the blocking call has returned.
  OnWindowThread([&] { text = window_.PortText(); });
  return text;
}

std::string WindowRelay::FirmwareFileText() const {
  std::string text;
  OnWindowThread([&] { text = window_.FirmwareFileText(); });
  return text;
}

}  // namespace vobisk
