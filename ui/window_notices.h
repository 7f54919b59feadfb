#pragma once

#include "ui/upload_window.h"

namespace vobisk {

// How the window tells what the upload and the bootloader entry report: a modal message box with
// one text and an OK button, or the status line. The texts are the window's own (UTF-8).
struct NoticeText {
  enum class Where { kMessageBox, kStatusLine } where;
  const char* text;
};

NoticeText TextOf(WindowNotice notice);

}  // namespace vobisk
