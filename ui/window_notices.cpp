/*
 * Maps each WindowNotice to a NoticeText, which holds where the notice is shown (a message box or
 * the status line) and its UTF-8 text.
 */
#include "ui/window_notices.h"

namespace vobisk {

NoticeText TextOf(WindowNotice notice) {
  using Where = NoticeText::Where;
  switch (notice) {
    case WindowNotice::kImageNotFound: return {Where::kMessageBox, "Файл не найден"};
    case WindowNotice::kPortNotAvailable: return {Where::kMessageBox, "COM порт не доступен"};
    case WindowNotice::kImageDamaged: return {Where::kMessageBox, "Файл прошивки повреждён"};
    case WindowNotice::kDeviceNotAnswering: return {Where::kStatusLine, "Устройство не отвечает"};
    case WindowNotice::kUpdateFinished: return {Where::kStatusLine, "Обновление завершено"};
    case WindowNotice::kEntryPortMissing: return {Where::kMessageBox, "И где же наш COM портик?"};
  }
  // A value outside the listed enumerators falls past the switch and gets an empty text on the
  // status line.
  return {Where::kStatusLine, ""};
}

}  // namespace vobisk
