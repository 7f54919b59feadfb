#include "cli/text_reporter.h"

#include <algorithm>

#include "cli/result_text.h"

namespace vobisk::cli {

namespace {

constexpr std::size_t kBarWidth = 24;

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

std::string MinutesSeconds(double seconds) {
  const long whole = static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

// One line per port for the plain and the summary views.
std::string ResultLine(const PortReport& report) {
  std::string line = ShownName(report.port) + ": " + DescribeResult(report.result);
  if (report.result.outcome == UploadOutcome::kSuccess)
    line += ", " + std::to_string(report.result.bytes_acknowledged) + " bytes in " + Seconds(report.seconds);
  return line;
}

// Port, result, time and resends of every port.
std::string SummaryTable(const std::vector<PortReport>& reports, bool after_live_lines) {
  std::size_t port_width = 4, result_width = 6;
  std::vector<std::string> results;
  for (const PortReport& report : reports) {
    results.push_back(DescribeResult(report.result));
    port_width = std::max(port_width, ShownName(report.port).size());
    result_width = std::max(result_width, results.back().size());
  }
  std::string table = std::string(after_live_lines ? "\n" : "") + Padded("PORT", port_width) + "  " +
                      Padded("RESULT", result_width) + "  TIME      RESENDS\n";
  for (std::size_t i = 0; i < reports.size(); ++i) {
    table += Padded(ShownName(reports[i].port), port_width) + "  " + Padded(results[i], result_width) + "  " +
             Padded(Seconds(reports[i].seconds), 8) + "  " + std::to_string(reports[i].result.resends) + "\n";
  }
  return table;
}

}  // namespace

TextReporter::TextReporter(Style style, std::vector<std::string> ports, std::FILE* out, std::FILE* err)
    : style_(style), out_(out), err_(err) {
  for (std::string& name : ports) {
    PortState state;
    state.name = ShownName(name);
    name_width_ = std::max(name_width_, state.name.size());
    states_.push_back(std::move(state));
  }
}

void TextReporter::StageChanged(std::size_t port, Stage stage) {
  const std::lock_guard lock(mutex_);
  states_[port].stage = stage;
  states_[port].started = true;
  if (stage == Stage::kUploading) states_[port].upload_start = Clock::now();
}

void TextReporter::Acknowledged(std::size_t port, std::size_t bytes, std::size_t image_bytes) {
  const std::lock_guard lock(mutex_);
  states_[port].acknowledged = bytes;
  states_[port].image_bytes = image_bytes;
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
  if (state.report) return line + DescribeResult(state.report->result);
  if (!state.started) return line + "waiting to start";
  switch (state.stage) {
    case Stage::kEnteringBootloader: return line + "entering the bootloader";
    case Stage::kWaiting: return line + "waiting for the bootloader";
    case Stage::kUploading: break;
  }
  const double fraction = state.image_bytes ? static_cast<double>(state.acknowledged) / state.image_bytes : 0.0;
  const auto filled = static_cast<std::size_t>(std::clamp(fraction, 0.0, 1.0) * kBarWidth);
  line += '[';
  line.append(filled, '#');
  line.append(kBarWidth - filled, '-');
  line += "] ";
  char numbers[128];
  std::snprintf(numbers, sizeof numbers, "%3d%%  %zu/%zu B", static_cast<int>(fraction * 100), state.acknowledged,
                state.image_bytes);
  line += numbers;
  const double elapsed = std::chrono::duration<double>(now - state.upload_start).count();
  if (state.acknowledged > 0 && elapsed > 0) {
    const double rate = state.acknowledged / elapsed;
    std::snprintf(numbers, sizeof numbers, "  %.1f KiB/s  %s left", rate / 1024,
                  MinutesSeconds((state.image_bytes - state.acknowledged) / rate).c_str());
    line += numbers;
  }
  if (state.resends > 0) line += "  " + std::to_string(state.resends) + " resent";
  return line;
}

void TextReporter::Redraw() {
  const Clock::time_point now = Clock::now();
  std::string text;
  if (drawn_) text += "\x1b[" + std::to_string(states_.size()) + "A";
  for (const PortState& state : states_) text += "\r\x1b[K" + LiveLine(state, now) + "\n";
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
  drawn_ = true;
}

void TextReporter::Tick() {
  if (style_ != Style::kLive) return;
  const std::lock_guard lock(mutex_);
  Redraw();
}

void TextReporter::Finish(const std::vector<PortReport>& reports, int) {
  const std::lock_guard lock(mutex_);
  if (style_ == Style::kLive) Redraw();
  if (style_ != Style::kQuiet) {
    if (reports.size() > 1) {
      std::fputs(SummaryTable(reports, style_ == Style::kLive).c_str(), out_);
    } else if (!reports.empty() && reports.front().result.outcome == UploadOutcome::kSuccess) {
      std::fprintf(out_, "%s\n", ResultLine(reports.front()).c_str());
    }
    std::fflush(out_);
  }
  // Failures are messages: on standard error, in every style.
  for (const PortReport& report : reports)
    if (report.result.outcome != UploadOutcome::kSuccess)
      std::fprintf(err_, "vobisk-flash: %s\n", ResultLine(report).c_str());
  std::fflush(err_);
}

}  // namespace vobisk::cli
