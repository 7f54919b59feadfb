#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/upload_window.h"

namespace vobisk::test {

inline std::string NoticeName(WindowNotice notice) {
  switch (notice) {
    case WindowNotice::kImageNotFound: return "image not found";
    case WindowNotice::kPortNotAvailable: return "port not available";
    case WindowNotice::kImageDamaged: return "image damaged";
    case WindowNotice::kDeviceNotAnswering: return "device not answering";
    case WindowNotice::kUpdateFinished: return "update finished";
    case WindowNotice::kEntryPortMissing: return "entry port missing";
  }
  return "?";
}

// A window that writes down what the transfer does to it, in order ("position 25",
// "visible 0", "notice update finished").
class RecordingWindow : public UploadWindow {
 public:
  std::string port_text;
  std::string file_text;
  std::vector<std::string> log;
  bool progress_visible = false;
  int progress_position = 0;
  std::vector<WindowNotice> notices;
  // Runs while a notice is being shown (a message box would be open).
  std::function<void()> while_told;

  void SetProgressPosition(int position) override {
    progress_position = position;
    log.push_back("position " + std::to_string(position));
  }
  void SetProgressVisible(bool visible) override {
    progress_visible = visible;
    log.push_back(std::string("visible ") + (visible ? "1" : "0"));
  }
  void Tell(WindowNotice notice) override {
    notices.push_back(notice);
    log.push_back("notice " + NoticeName(notice));
    if (while_told) while_told();
  }
  std::string PortText() const override { return port_text; }
  std::string FirmwareFileText() const override { return file_text; }

  // The positions the progress bar was set to, in order.
  std::vector<int> Positions() const {
    std::vector<int> positions;
    for (const std::string& entry : log)
      if (entry.rfind("position ", 0) == 0) positions.push_back(std::stoi(entry.substr(9)));
    return positions;
  }
};

}  // namespace vobisk::test
