/*
 * Polls every 10 ms for the active modal widget and answers it as a user would. A message box has
 * its text and icon recorded, the optional hook run, then OK clicked. A file dialog goes to
 * on_file_dialog, which must be set by then. The two Run helpers pump events for a bounded time so
 * the poll fires while a test waits.
 */
#include "tests/ui/modal_closer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>

namespace vobisk::test {

ModalCloser::ModalCloser() {
  timer_.setInterval(10);
  connect(&timer_, &QTimer::timeout, this, &ModalCloser::Look);
  timer_.start();
}

void ModalCloser::Look() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr || !modal->isVisible()) return;
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    texts << box->text();
    icons << box->icon();
    if (on_message_box) on_message_box(*box);
    box->button(QMessageBox::Ok)->click();
  } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
    on_file_dialog(*dialog);
  }
}

void RunEventsFor(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool RunEventsUntil(const std::function<bool()>& pred, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!pred() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // pred is checked once more after the loop, so a condition met during the last pump still counts
  // as success.
  return pred();
}

}  // namespace vobisk::test
