#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

namespace vobisk {

// Holds back what Qt says while it tries the display platforms in turn (a Wayland plugin that is
// missing, an X server that does not answer): when it falls back to no window, the program's own
// one line says why and these are dropped; otherwise they are let through as they would have been.
// One at a time, on the main thread, around the construction of the application object.
class HeldQtMessages {
 public:
  HeldQtMessages();
  ~HeldQtMessages();  // lets through whatever was not dropped
  HeldQtMessages(const HeldQtMessages&) = delete;
  HeldQtMessages& operator=(const HeldQtMessages&) = delete;

  void Drop();

 private:
  struct Held {
    QtMsgType type;
    QString category, text;
  };
  static void Hold(QtMsgType type, const QMessageLogContext& context, const QString& text);

  QtMessageHandler previous_;
  std::vector<Held> held_;
  static inline HeldQtMessages* current_ = nullptr;
};

}  // namespace vobisk
