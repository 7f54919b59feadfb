/*
 * Runs --records. It parses the --since and --until bounds against one current time, then hands
 * each record that ReadRecords lets through to one shape: summary totals, JSON record lines, CSV
 * rows or table rows. Afterwards it writes what was collected and notes about unreadable lines or
 * an empty result. JSON lines go out one by one and CSV in chunks as it grows. The table and the
 * summaries are built only once reading ends, because column widths and totals need every record.
 */
#include "cli/records_command.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "cli/early_end.h"
#include "station/exit_codes.h"
#include "station/json_line.h"
#include "station/record_reader.h"
#include "station/record_summary.h"
#include "station/record_target.h"
#include "station/result_text.h"

namespace vobisk::cli {

namespace {

// One CSV cell (RFC 4180): quoted when it must be; a text a spreadsheet would run as a formula
// (=, +, -, @, a tab or a carriage return first) is kept a text by a leading '.
std::string CsvCell(const std::string& text, bool is_text = true) {
  std::string cell = text;
  // Only text cells are guarded, so a number such as -3 stays a number, while a text =SUM(A1)
  // becomes '=SUM(A1).
  if (is_text && !cell.empty() && std::string("=+-@\t\r").find(cell.front()) != std::string::npos) cell = "'" + cell;
  // A cell with no comma, quote or line break goes out bare; otherwise it is wrapped in quotes
  // with each inner quote doubled, so a"b becomes "a""b".
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (const char c : cell) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// texts must hold one flag per cell; every line ends with CRLF.
std::string CsvLine(const std::vector<std::string>& cells, const std::vector<bool>& texts) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += ',';
    line += CsvCell(cells[i], texts[i]);
  }
  return line + "\r\n";
}

// %.17g keeps every digit a double carries, so CSV values read back unchanged.
std::string Number(double value, const char* format = "%.17g") {
  char text[40];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A share of 0.875 shows as 87.5 %.
std::string Percent(double share) { return Number(share * 100, "%.1f") + " %"; }

std::string Optional(const std::optional<double>& value, const char* format) {
  return value ? Number(*value, format) : "-";
}

// A table: the first row is the header; columns padded to their widest cell.
std::string Table(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows)
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (widths.size() <= i) widths.push_back(0);
      // widths grows to the longest row's length; each column keeps its widest cell as Columns
      // measures it.
      widths[i] = std::max(widths[i], Columns(row[i]));
    }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    // Every cell but a row's last is padded to its column's width plus two blanks, so lines carry
    // no trailing blanks: with a width of 4, COM3 becomes COM3 followed by two blanks.
    for (std::size_t i = 0; i < row.size(); ++i) line += i + 1 < row.size() ? Padded(row[i], widths[i] + 2) : row[i];
    text += line + "\n";
  }
  return text;
}

// This column order must match the cell order CsvRecord writes.
const std::vector<std::string> kCsvHeader = {
    "time",          "attempt_id",        "host",       "port",      "device",
    "usb_vendor_id", "usb_product_id",    "usb_serial", "usb_path",  "image_name",
    "image_bytes",   "image_sha256",      "result",     "exit_code", "seconds",
    "resends",       "bytes_acknowledged"};

std::string CsvRecord(const DeviceRecord& r) {
  // Picks one UsbDetails field through a member pointer, giving an empty cell when the record has
  // no USB details.
  const auto usb = [&](const std::string UsbDetails::*field) { return r.usb ? (*r.usb).*field : std::string(); };
  return CsvLine(
      {r.time, r.attempt_id, r.host, r.port, r.device, usb(&UsbDetails::vendor_id), usb(&UsbDetails::product_id),
       usb(&UsbDetails::serial), usb(&UsbDetails::path), r.image.name, std::to_string(r.image.bytes), r.image.sha256,
       r.outcome.result, std::to_string(r.outcome.exit_code), Number(r.outcome.seconds),
       std::to_string(r.outcome.resends), std::to_string(r.outcome.bytes_acknowledged)},
      {true, true, true, true, true, true, true, true, true, true, false, true, true, false, false, false, false});
}

std::vector<std::string> TableRecord(const DeviceRecord& r) {
  std::string time = r.time;
  // A 24-character time keeps its first 10 characters, a blank, then characters 11 to 18, dropping
  // the separator at 10 and everything after the seconds; times of other lengths are shown
  // unchanged.
  if (time.size() == 24) time = time.substr(0, 10) + " " + time.substr(11, 8);
  return {time,
          ShownName(r.host),
          ShownName(r.port),
          r.usb ? ShownName(r.usb->serial) : "-",
          ShownName(r.image.name) + " " + r.image.sha256.substr(0, 12),
          r.outcome.result,
          Number(r.outcome.seconds, "%.1f"),
          std::to_string(r.outcome.resends)};
}

Json SummaryJson(const SummaryRow& row) {
  Json json = {{"event", "summary"},   {"by", row.by},
               {"key", row.key},       {"name", row.name},
               {"boards", row.boards}, {"attempts", row.attempts},
               {"passed", row.passed}, {"failed", row.failed},
               {"yield", row.yield},   {"first_pass_yield", row.first_pass_yield}};
  // Missing timings become JSON null rather than being left out, so every summary line carries the
  // same keys.
  json["median_seconds"] = row.median_seconds ? Json(*row.median_seconds) : Json(nullptr);
  json["slowest_seconds"] = row.slowest_seconds ? Json(*row.slowest_seconds) : Json(nullptr);
  return json;
}

std::string SummaryText(const std::vector<SummaryRow>& rows) {
  std::string text;
  // Two passes over the same rows, image rows and then station rows. A group with no rows is
  // skipped, and a blank line separates the two tables when both appear.
  for (const char* by : {"image", "station"}) {
    std::vector<std::vector<std::string>> table = {
        {by == std::string("image") ? "Image" : "Station", by == std::string("image") ? "SHA-256" : "", "Boards",
         "Attempts", "Passed", "Failed", "Yield", "First pass", "Median s", "Slowest s"}};
    for (const SummaryRow& row : rows) {
      if (row.by != by) continue;
      table.push_back({ShownName(row.name), row.by == "image" ? row.key.substr(0, 12) : "", std::to_string(row.boards),
                       std::to_string(row.attempts), std::to_string(row.passed), std::to_string(row.failed),
                       Percent(row.yield), Percent(row.first_pass_yield), Optional(row.median_seconds, "%.2f"),
                       Optional(row.slowest_seconds, "%.2f")});
    }
    if (table.size() == 1) continue;
    text += std::string(text.empty() ? "" : "\n") + "Per " + by + ":\n" + Table(table);
  }
  return text;
}

std::string SummaryCsv(const std::vector<SummaryRow>& rows) {
  std::string text = CsvLine({"by", "key", "name", "boards", "attempts", "passed", "failed", "yield",
                              "first_pass_yield", "median_seconds", "slowest_seconds"},
                             std::vector<bool>(11, true));
  // Unlike the text table, which shows -, a missing median or slowest time is an empty cell here.
  for (const SummaryRow& row : rows)
    text += CsvLine({row.by, row.key, row.name, std::to_string(row.boards), std::to_string(row.attempts),
                     std::to_string(row.passed), std::to_string(row.failed), Number(row.yield),
                     Number(row.first_pass_yield), row.median_seconds ? Number(*row.median_seconds) : "",
                     row.slowest_seconds ? Number(*row.slowest_seconds) : ""},
                    {true, true, true, false, false, false, false, false, false, false, false});
  return text;
}

}  // namespace

int RecordsCommand(const FlashOptions& options, OutputSink& output, const Interrupt& interrupt) {
  const RecordsQuery& query = options.records;
  // Every early refusal ends through EndEarly with the usage-error code.
  const auto refuse = [&](const std::string& message) { return EndEarly(options, output, kUsageError, message); };
  RecordFilter filter;
  const auto now = std::chrono::system_clock::now();
  // Both bounds are parsed against the same now; an empty option leaves its bound unset.
  for (const auto& [text, into, name] :
       {std::tuple{&query.since, &filter.since, "--since"}, std::tuple{&query.until, &filter.until, "--until"}}) {
    if (text->empty()) continue;
    std::string problem;
    *into = ParseRecordTime(*text, now, problem);
    if (!*into) return refuse(std::string(name) + " " + ShownName(*text) + ": " + problem);
  }
  // Only the first port given filters the records.
  if (!options.ports.empty()) filter.port = options.ports.front();
  if (!query.serial.empty()) filter.serial = query.serial;
  if (!query.result.empty()) filter.result = query.result;
  if (!query.image.empty()) filter.image = query.image;

  RecordSummary summary;
  std::vector<std::vector<std::string>> table = {
      {"Time (UTC)", "Station", "Port", "USB serial", "Image", "Result", "Seconds", "Resends"}};
  std::string text;
  // The header goes into the buffer first, so it leads the output even when no record follows.
  if (query.csv && !query.summary) text = CsvLine(kCsvHeader, std::vector<bool>(kCsvHeader.size(), true));
  // Records stream out as they are read (a file's, once sorted); a table waits for its widths.
  const auto each = [&](const DeviceRecord& record) {
    // Per record, --summary wins over --json, and --json wins over --csv.
    if (query.summary)
      summary.Add(record);
    else if (options.json)
      output.Out(JsonLine({{"event", "record"}, {"record", RecordJson(record)}}));
    else if (query.csv)
      text += CsvRecord(record);
    else
      table.push_back(TableRecord(record));
    // Only CSV text grows here, so this flushes CSV in chunks once it passes 65536 bytes instead
    // of building one huge string.
    if (text.size() > 65536) {
      output.Out(std::move(text));
      text.clear();
    }
  };
  const RecordsRead read = ReadRecords(query.source, filter, interrupt, each);
  // The source is shown with its password removed and escaped.
  const std::string source = ShownName(WithoutPassword(query.source));
  // A failed read refuses even when JSON record lines were already written out.
  if (!read.good) return refuse(source + ": " + read.problem);

  if (query.summary) {
    const std::vector<SummaryRow> rows = summary.Rows();
    if (options.json)
      for (const SummaryRow& row : rows) output.Out(JsonLine(SummaryJson(row)));
    else if (query.csv)
      text = SummaryCsv(rows);
    else
      text = rows.empty() ? "" : SummaryText(rows);
  } else if (!options.json && !query.csv && table.size() > 1) {
    text = Table(table);
  }
  if (!text.empty()) output.Out(std::move(text));
  // Notes go to standard error and are skipped under --json, where the end event carries the
  // counts instead.
  if (read.unreadable > 0 && !options.json)
    output.Err("vobisk-flash: " + source + ": " + std::to_string(read.unreadable) +
               (read.unreadable == 1 ? " line was" : " lines were") + " no record, left out\n");
  // Not said for CSV, whose header already marks an empty result.
  if (read.records == 0 && !options.json && !query.csv) output.Err("vobisk-flash: no records\n");
  if (options.json) {
    Json end = {{"event", "end"}, {"exit_code", kUpdated}, {"records", read.records}};
    if (read.unreadable > 0) end["unreadable"] = read.unreadable;
    output.Out(JsonLine(end));
  }
  // Every path that reaches here returns kUpdated, whether or not any record matched.
  return kUpdated;
}

}  // namespace vobisk::cli
