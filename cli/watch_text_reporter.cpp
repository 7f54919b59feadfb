/*
 * Keeps one Line per port name, in the order ports are first seen, and maps each watch slot onto
 * one of those lines, so a board plugged again into the same port reuses its line. Every callback
 * takes the mutex and updates a line's state; in plain style each event is also printed as it
 * happens, and in plain and quiet styles failures go to standard error. In live style, Tick and
 * Finish redraw the whole table in place through Draw, which builds its text with View. Begin sets
 * the image size and start time that percentages and the elapsed time are computed from.
 */
#include "cli/watch_text_reporter.h"

#include <algorithm>
#include <cstdio>

#include "cli/text_reporter.h"
#include "station/result_text.h"

namespace vobisk::cli {

namespace {

// Prefix for the single lines written to standard error.
std::string Message(const std::string& text) { return "vobisk-flash: " + text + "\n"; }

// Truncates to whole seconds and does not wrap hours; 3725.9 s gives 3725, so 3725/3600 = 1,
// 3725/60%60 = 2, 3725%60 = 5, shown as "1:02:05".
std::string Elapsed(double seconds) {
  const long whole = static_cast<long>(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  return text;
}

}  // namespace

WatchTextReporter::WatchTextReporter(Style style, OutputSink& output, const Clock& clock)
    : style_(style), output_(output), clock_(clock) {}

WatchTextReporter::Line& WatchTextReporter::LineOf(const PortLabel& port) {
  // The new index is taken before push_back, so it equals the position the new line will get; a
  // name already seen keeps its line and its first caption.
  const auto [it, added] = line_of_.emplace(port.name, lines_.size());
  if (added) lines_.push_back({PortCaption(port), ""});
  return lines_[it->second];
}

void WatchTextReporter::Event(const std::string& caption, const std::string& what) {
  // Only plain style prints events; live shows the state in its table and quiet shows none.
  if (style_ == Style::kPlain) output_.Out(caption + ": " + what + "\n");
}

void WatchTextReporter::Begin(const RunInfo& run) {
  const std::lock_guard lock(mutex_);
  image_bytes_ = run.image_bytes;
  since_ = clock_.Now();
}

void WatchTextReporter::Watching(const std::string& method) {
  const std::lock_guard lock(mutex_);
  method_ = method;
  if (style_ != Style::kQuiet) output_.Out("Watching for boards (" + method + "); Ctrl-C ends the watch.\n");
}

void WatchTextReporter::Present(const PortLabel& port) {
  const std::lock_guard lock(mutex_);
  Line& line = LineOf(port);
  line.state = "there at the start, left alone";
  Event(line.caption, line.state);
}

void WatchTextReporter::Appeared(std::size_t slot, const PortLabel& port, const std::optional<UsbDetails>&) {
  const std::lock_guard lock(mutex_);
  Line& line = LineOf(port);
  // Replaces the whole line but keeps the caption, so a board plugged in again starts with no
  // upload flag, byte count or start time left over.
  line = {line.caption, "appeared"};
  Event(line.caption, "appeared");
  // Slots may arrive in any order; filling gaps lets any slot number be stored.
  if (slot >= slot_lines_.size()) slot_lines_.resize(slot + 1);
  // The name is in line_of_ here because LineOf just inserted it if it was new.
  slot_lines_[slot] = line_of_[port.name];
}

void WatchTextReporter::Ignored(const PortLabel& port, const std::string& why) {
  const std::lock_guard lock(mutex_);
  Line& line = LineOf(port);
  line.state = ShownText(why) + ", left alone";
  Event(line.caption, line.state);
}

void WatchTextReporter::Settling(std::size_t slot, const std::string& why) {
  const std::lock_guard lock(mutex_);
  // Settling, Flashing, StageChanged, Acknowledged and PortFinished all reach their line through
  // slot_lines_, so they need Appeared to have been called for that slot first.
  Line& line = lines_[slot_lines_[slot]];
  line.state = why.empty() ? "settling" : "waiting for the port: " + ShownText(why);
}

void WatchTextReporter::Flashing(std::size_t slot) {
  const std::lock_guard lock(mutex_);
  lines_[slot_lines_[slot]].state = "flashing";
}

void WatchTextReporter::StageChanged(std::size_t slot, Stage stage) {
  const std::lock_guard lock(mutex_);
  Line& line = lines_[slot_lines_[slot]];
  switch (stage) {
    case Stage::kEnteringBootloader: line.state = "entering the bootloader"; break;
    case Stage::kWaiting: line.state = "waiting for the bootloader"; break;
    // The state text is kept as it was; while uploading is set, View shows percent and rate in its
    // place.
    case Stage::kUploading:
      line.uploading = true;
      line.upload_start = clock_.Now();
      break;
  }
}

void WatchTextReporter::Acknowledged(std::size_t slot, std::size_t bytes) {
  const std::lock_guard lock(mutex_);
  // A running total: each call replaces the count, and View turns it into percent and rate.
  lines_[slot_lines_[slot]].acknowledged = bytes;
}

void WatchTextReporter::Rejected(std::size_t, const PacketProgress&, std::uint8_t) {}

void WatchTextReporter::PortFinished(std::size_t slot, const PortReport& report) {
  const std::lock_guard lock(mutex_);
  Line& line = lines_[slot_lines_[slot]];
  line.uploading = false;
  // Exactly one of the two totals grows for each finished port.
  const bool ok = report.result.outcome == UploadOutcome::kSuccess;
  (ok ? updated_ : failed_) += 1;
  const std::string result = ResultText(report);
  // This state stays on the line until Gone or a new Appeared replaces it.
  line.state = result + "; waiting for the board to go";
  Event(line.caption, result);
  // The live view already shows the failure in its table, so it is not repeated on standard error.
  if (!ok && style_ != Style::kLive) output_.Err(Message(line.caption + ": " + result));
}

void WatchTextReporter::Gone(const PortLabel& port) {
  const std::lock_guard lock(mutex_);
  // LineOf gives a port never seen before a line of its own.
  Line& line = LineOf(port);
  line.uploading = false;
  line.state = "no board";
  Event(line.caption, "gone");
}

std::string WatchTextReporter::View() const {
  const Clock::time_point now = clock_.Now();
  std::size_t width = 0;
  // Captions are padded to the widest caption, measured with Columns, so the states line up in one
  // column.
  for (const Line& line : lines_) width = std::max(width, Columns(line.caption));
  std::string view;
  for (const Line& line : lines_) {
    std::string state = line.state;
    if (line.uploading) {
      // With no image size known the percentage stays 0 rather than dividing by zero; 1032 of 2064
      // bytes gives 50%, and after 2 s the rate is 1032 / 2 / 1024, about 0.5 KiB/s.
      const double fraction = image_bytes_ ? static_cast<double>(line.acknowledged) / image_bytes_ : 0.0;
      const double elapsed = std::chrono::duration<double>(now - line.upload_start).count();
      char numbers[96];
      std::snprintf(numbers, sizeof numbers, "uploading %3d%%  %.1f KiB/s", static_cast<int>(fraction * 100),
                    elapsed > 0 ? line.acknowledged / elapsed / 1024 : 0.0);
      state = numbers;
    }
    // Each row starts with a carriage return and an erase to the end of the line, so a shorter
    // text leaves nothing of the longer one drawn before it.
    view += "\r\x1b[K" + Padded(line.caption, width) + "  " + state + "\n";
  }
  view += "\r\x1b[K" + std::to_string(updated_) + " updated, " + std::to_string(failed_) + " failed, since " +
          Elapsed(std::chrono::duration<double>(now - since_).count()) + " (" + method_ + ")\n";
  return view;
}

void WatchTextReporter::Draw(bool final) {
  // One row per port plus the totals row; each row ends in a newline, which is what the cursor-up
  // count relies on.
  const std::size_t count = lines_.size() + 1;
  // Moves the cursor up over the rows of the last view, so the new view overwrites it; nothing
  // moves before the first view.
  std::string text = drawn_lines_ > 0 ? "\x1b[" + std::to_string(drawn_lines_) + "A" : "";
  text += View();
  // A view of the same height as the one before may replace it while it waits; one of another
  // height, the first and the last never (the next moves up over exactly what was written).
  if (final || drawn_lines_ != count)
    output_.Out(std::move(text));
  else
    output_.OutLatest("live", std::move(text));
  drawn_lines_ = count;
}

void WatchTextReporter::Tick() {
  // Only the live style redraws; the early return also skips the lock.
  if (style_ != Style::kLive) return;
  const std::lock_guard lock(mutex_);
  Draw(false);
}

void WatchTextReporter::Finish(const RunEnd& end) {
  const std::lock_guard lock(mutex_);
  // The final Draw is always written through Out, so the last view is never replaced.
  if (style_ == Style::kLive) Draw(true);
  const std::string totals = std::to_string(updated_) + " updated, " + std::to_string(failed_) + " failed";
  if (style_ == Style::kPlain) output_.Out("Watch ended: " + totals + ".\n");
  // A nonzero signal means the watch was stopped; the live view shows no extra line for it.
  if (end.signal != 0 && style_ != Style::kLive) output_.Err(Message("interrupted"));
}

}  // namespace vobisk::cli
