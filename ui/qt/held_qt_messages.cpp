/*
 * While one object lives, Qt's messages go to the static Hold, which stores them in the current
 * object. On destruction the previous handler is restored, and whatever Drop did not clear is
 * output again in order.
 */
#include "ui/qt/held_qt_messages.h"

#include <QByteArray>

namespace vobisk {

HeldQtMessages::HeldQtMessages() : previous_(qInstallMessageHandler(&Hold)) { current_ = this; }

HeldQtMessages::~HeldQtMessages() {
  qInstallMessageHandler(previous_);
  current_ = nullptr;
  for (const Held& message : held_) {
    const QByteArray category = message.category.toUtf8();
    const QMessageLogContext context(nullptr, 0, nullptr, category.constData());
    // Only type, category and text are kept, so file, line and function are missing from these
    // repeated messages.
    qt_message_output(message.type, context, message.text);
  }
}

void HeldQtMessages::Drop() { held_.clear(); }

void HeldQtMessages::Hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  // A fatal message ends the program: it must be seen now.
  if (current_ == nullptr || type == QtFatalMsg) {
    const QtMessageHandler previous = current_ ? current_->previous_ : nullptr;
    if (previous) previous(type, context, text);
    return;
  }
  // The category text is copied, since the context's pointer is not kept past the call; a null
  // category is stored as "default".
  current_->held_.push_back({type, QString::fromUtf8(context.category ? context.category : "default"), text});
}

}  // namespace vobisk
