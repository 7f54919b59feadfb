/*
 * Keeps a state per port, indexed in the order Begin got the ports and updated under one mutex by
 * the progress calls, and turns it into text for an OutputSink. Tick writes redrawn live views.
 * Finish writes a last view, then a table or a single result line, and failure messages on
 * standard error. Every per-port call takes an index into Begin's list, so Begin must come first.
 */
#include "cli/text_reporter.h"

#include <algorithm>
#include <cstdio>

#include "ports/port_details.h"
#include "station/result_text.h"

namespace vobisk::cli {

namespace {

// Cells of the progress bar between its brackets.
constexpr std::size_t kBarWidth = 24;

// One decimal: 1.34 gives "1.3 s".
std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

// Rounds to the nearest second: 125.6 s becomes 126, shown as "2:06".
std::string MinutesSeconds(double seconds) {
  const long whole = static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

std::string Message(const std::string& text) { return "vobisk-flash: " + text + "\n"; }

// The words may quote names from outside (a host, a process): shown safe.
std::string Result(const PortReport& report) { return ShownText(DescribeResult(report.result, report.port_problem)); }

// One line per port for the plain view.
std::string ResultLine(const PortReport& report) { return PortCaption(report.port) + ": " + ResultText(report); }

// Port, result, time and resends of every port, then the ports left out.
std::string SummaryTable(const std::vector<PortReport>& reports, const std::vector<LeftOutPort>& left_out,
                         bool after_live_lines) {
  struct Row {
    std::string port, result, time, resends;
  };
  std::vector<Row> rows;
  for (const PortReport& report : reports)
    rows.push_back(
        {PortCaption(report.port), Result(report), Seconds(report.seconds), std::to_string(report.result.resends)});
  for (const LeftOutPort& left : left_out)
    rows.push_back({PortCaption(left.port), "left out: " + ShownText(left.why), "", ""});
  // Widths start at the lengths of "PORT" and "RESULT" so the headers fit, then grow to the widest
  // cell.
  std::size_t port_width = 4, result_width = 6;
  for (const Row& row : rows) {
    port_width = std::max(port_width, Columns(row.port));
    result_width = std::max(result_width, Columns(row.result));
  }
  // After live lines, a blank line parts the table from the last view.
  std::string table = std::string(after_live_lines ? "\n" : "") + Padded("PORT", port_width) + "  " +
                      Padded("RESULT", result_width) + "  TIME      RESENDS\n";
  for (const Row& row : rows) {
    std::string line = Padded(row.port, port_width) + "  " + Padded(row.result, result_width) + "  " +
                       Padded(row.time, 8) + "  " + row.resends;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    table += line + "\n";
  }
  return table;
}

}  // namespace

std::string PortCaption(const PortLabel& port) {
  // The device is added only when DeviceSaysMore finds it adds to the name.
  if (!DeviceSaysMore(port.name, port.device)) return ShownName(port.name);
  return ShownName(port.name) + " (" + ShownName(port.device) + ")";
}

std::string ResultText(const PortReport& report) {
  std::string text = Result(report);
  // Only a success adds bytes and time; any other result is the description alone.
  if (report.result.outcome == UploadOutcome::kSuccess)
    text += ", " + std::to_string(report.result.bytes_acknowledged) + " bytes in " + Seconds(report.seconds);
  return text;
}

TextReporter::TextReporter(Style style, OutputSink& output, const Clock& clock)
    : style_(style), output_(output), clock_(clock) {}

void TextReporter::Begin(const RunInfo& run) {
  const std::lock_guard lock(mutex_);
  image_bytes_ = run.image_bytes;
  left_out_ = run.left_out;
  // Left-out ports are told on standard error at once, in every style, quiet included.
  for (const LeftOutPort& left : run.left_out)
    output_.Err(Message(PortCaption(left.port) + ": left out: " + ShownText(left.why)));
  for (const PortLabel& port : run.ports) {
    PortState state;
    state.name = PortCaption(port);
    // Widest caption, so every live line's status starts in the same column.
    name_width_ = std::max(name_width_, Columns(state.name));
    states_.push_back(std::move(state));
  }
}

void TextReporter::StageChanged(std::size_t port, Stage stage) {
  const std::lock_guard lock(mutex_);
  // `port` must index the ports Begin was given; states_ holds one entry for each of them.
  states_[port].stage = stage;
  states_[port].started = true;
  // Rate and time left in LiveLine are measured from this moment.
  if (stage == Stage::kUploading) states_[port].upload_start = clock_.Now();
}

void TextReporter::Acknowledged(std::size_t port, std::size_t bytes) {
  const std::lock_guard lock(mutex_);
  states_[port].acknowledged = bytes;
}

void TextReporter::Rejected(std::size_t port, const PacketProgress&, std::uint8_t) {
  const std::lock_guard lock(mutex_);
  ++states_[port].resends;
}

void TextReporter::PortFinished(std::size_t port, const PortReport& report) {
  const std::lock_guard lock(mutex_);
  states_[port].report = report;
}

std::string TextReporter::LiveLine(const PortState& state, Clock::time_point now) const {
  std::string line = Padded(state.name, name_width_) + "  ";
  // A finished port shows only its result, whatever stage came last.
  if (state.report) return line + Result(*state.report);
  if (!state.started) return line + "waiting to start";
  switch (state.stage) {
    case Stage::kEnteringBootloader: return line + "entering the bootloader";
    case Stage::kWaiting: return line + "waiting for the bootloader";
    case Stage::kUploading: break;
  }
  // A zero image size gives 0 % instead of a division by zero.
  const double fraction = image_bytes_ ? static_cast<double>(state.acknowledged) / image_bytes_ : 0.0;
  // With 500 of 2000 bytes the fraction is 0.25, so 6 of 24 cells fill; the clamp keeps the fill
  // within the bar.
  const auto filled = static_cast<std::size_t>(std::clamp(fraction, 0.0, 1.0) * kBarWidth);
  line += '[';
  line.append(filled, '#');
  line.append(kBarWidth - filled, '-');
  line += "] ";
  char numbers[128];
  // The percentage is truncated: a fraction of 0.999 shows 99 %.
  std::snprintf(numbers, sizeof numbers, "%3d%%  %zu/%zu B", static_cast<int>(fraction * 100), state.acknowledged,
                image_bytes_);
  line += numbers;
  const double elapsed = std::chrono::duration<double>(now - state.upload_start).count();
  // 500 bytes after 2 s is 250 B/s, shown as 0.2 KiB/s, and the 1500 bytes left take 6 s, shown as
  // "0:06".
  if (state.acknowledged > 0 && elapsed > 0) {
    const double rate = state.acknowledged / elapsed;
    std::snprintf(numbers, sizeof numbers, "  %.1f KiB/s  %s left", rate / 1024,
                  MinutesSeconds((image_bytes_ - state.acknowledged) / rate).c_str());
    line += numbers;
  }
  if (state.resends > 0) line += "  " + std::to_string(state.resends) + " resent";
  return line;
}

std::string TextReporter::LiveView() const {
  const Clock::time_point now = clock_.Now();
  std::string text;
  // Every view has one line per port, so moving up that many lines lands on the first of the
  // view before, whichever of the views was written last.
  if (drawn_) text += "\x1b[" + std::to_string(states_.size()) + "A";
  for (const PortState& state : states_) text += "\r\x1b[K" + LiveLine(state, now) + "\n";
  return text;
}

void TextReporter::Tick() {
  // Only the live style redraws; style_ is const, so it can be read before the lock.
  if (style_ != Style::kLive) return;
  const std::lock_guard lock(mutex_);
  if (!drawn_) {
    output_.Out(LiveView());  // the first view is never dropped: the later ones move up over it
    drawn_ = true;
  } else {
    // Later views go under the key "live", so a view still waiting to be written can be replaced
    // by a newer one.
    output_.OutLatest("live", LiveView());
  }
}

void TextReporter::Finish(const RunEnd& end) {
  const std::lock_guard lock(mutex_);
  if (style_ == Style::kLive) {
    // The last view shows every port's result and is written unkeyed, so it is never replaced.
    output_.Out(LiveView());
    drawn_ = true;
  }
  if (style_ != Style::kQuiet) {
    // A table for several reports, or for any report when ports were left out; a single port gets
    // a line only on success, since its failure is told on standard error below.
    if (end.reports.size() > 1 || (!left_out_.empty() && !end.reports.empty())) {
      output_.Out(SummaryTable(end.reports, left_out_, style_ == Style::kLive));
    } else if (!end.reports.empty() && end.reports.front().result.outcome == UploadOutcome::kSuccess) {
      output_.Out(ResultLine(end.reports.front()) + "\n");
    }
  }
  // Failures are messages: on standard error, in every style. An interruption is told once.
  bool interrupted = false;
  for (const PortReport& report : end.reports) {
    if (report.result.outcome == UploadOutcome::kSuccess) continue;
    // Interrupted ports are not listed one by one: one "interrupted" line stands for all of them.
    if (report.result.outcome == UploadOutcome::kInterrupted) {
      interrupted = true;
      continue;
    }
    output_.Err(Message(ResultLine(report)));
  }
  // Live lines already show the interrupted ports, so the live style adds no line; a signal alone
  // also counts as an interruption.
  if ((interrupted || end.signal != 0) && style_ != Style::kLive) output_.Err(Message("interrupted"));
}

}  // namespace vobisk::cli
