#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vobisk {

// A file the user confirmed in the open-file dialog: its name as the file system takes it, and
// as the file field shows it.
struct ChosenFile {
  std::string bytes;
  std::string shown;  // UTF-8
};

// What the window's behaviour (TForm1) needs of a window toolkit: the controls it reads and sets,
// a modal box and the file dialog, the delay timer's ticks, the window's event loop. Every call
// is made on the window's thread, but OnWindowThread, which the work of RunBeside makes. Texts
// are UTF-8.
class FormView {
 public:
  virtual ~FormView() = default;

  // The window's caption; the status line (the caption of Panel_Info); the progress bar
  // PB_UploadStatus (range 0 to 100).
  virtual void SetCaption(const std::string& text) = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void SetProgressVisible(bool visible) = 0;
  virtual void SetProgressPosition(int position) = 0;

  // The port box CB_ComPotr: its list replaced by `names`. The box's text is kept when there are
  // none; else the first is selected and its name is the box's text.
  virtual void SetPortList(const std::vector<std::string>& names) = 0;
  virtual int PortCount() const = 0;
  virtual std::string PortText() const = 0;

  // The file field E_Firmeware_filename: what it shows.
  virtual void SetFileText(const std::string& text) = 0;
  virtual std::string FileText() const = 0;
  // A file's name as the file system takes it (bytes) and as the field shows it (UTF-8).
  virtual std::string FileNameBytes(const std::string& shown) const = 0;
  virtual std::string FileNameShown(const std::string& bytes) const = 0;

  // The check box CB_DirectUpload.
  virtual bool DirectUploadChecked() const = 0;

  // A modal message box with the text and an OK button; returns once it was closed. ShowError's
  // box is the one an exception that escaped a handler is shown in.
  virtual void ShowMessage(const std::string& text) = 0;
  virtual void ShowError(const std::string& text) = 0;
  // The open-file dialog OD_Firmware_file, opening in `folder`; none when it was cancelled.
  virtual std::optional<ChosenFile> ChooseFile(const std::string& folder) = 0;
  // The folder of the program's executable.
  virtual std::string ProgramFolder() const = 0;

  // The delay timer's ticks (TForm1::TimerTicked): every `milliseconds` from now until stopped.
  virtual void StartTicking(int milliseconds) = 0;
  virtual void StopTicking() = 0;

  // The event loop. ProcessPendingEvents handles what is pending and never waits (the entry's
  // pauses). RunBeside runs the work on a thread of its own and returns when it is done;
  // meanwhile this thread paints, answers the window system and makes the work's OnWindowThread
  // calls, and the user's input waits until after. Post runs an action from the loop, later.
  virtual void ProcessPendingEvents() = 0;
  virtual void RunBeside(const std::function<void()>& work) = 0;
  virtual void OnWindowThread(const std::function<void()>& call) = 0;
  virtual void Post(std::function<void()> action) = 0;

  // Closes the window (after CloseRequested); the program ends once control is back in the loop.
  virtual void Close() = 0;
};

}  // namespace vobisk
