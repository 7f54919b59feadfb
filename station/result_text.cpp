/*
 * Turns text from outside the program, and upload outcomes, into the words a terminal shows.
 * ShownPieces splits a string into one piece per UTF-8 character or stray byte. It escapes
 * backslashes, C0 and C1 controls, and bytes that are no UTF-8. ShownText joins every piece, while
 * ShownName joins pieces only up to a width limit. Columns counts a shown text's characters by
 * their lead bytes, for ShownName and Padded. DescribeResult and DescribeImage word each outcome
 * and verdict, with HexBytes for rejected answers.
 */
#include "station/result_text.h"

#include <cstdio>

#include "serial/port_failure.h"
#include "transfer/utf8.h"

namespace vobisk {

namespace {

// The width at which ShownName cuts a name, counted as Columns counts, not in bytes; the suffix
// saying how long the name was comes on top of it.
constexpr std::size_t kLongestShownName = 72;  // characters

std::string Escaped(const char* format, unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The name, one shown piece per character of it.
std::vector<std::string> ShownPieces(std::string_view name) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < name.size();) {
    char32_t code_point = 0;
    const std::size_t length = Utf8SequenceAt(name, at, code_point);
    // The code takes a length of 0 as bytes that are no UTF-8: only that one byte is escaped and
    // stepped over, so decoding starts again at the next byte.
    if (length == 0) {
      pieces.push_back(Escaped("\\x%02X", static_cast<unsigned char>(name[at])));
      ++at;
      continue;
    }
    if (code_point == '\\')
      pieces.push_back("\\\\");
    else if (code_point == '\n')
      pieces.push_back("\\n");
    else if (code_point == '\r')
      pieces.push_back("\\r");
    else if (code_point == '\t')
      pieces.push_back("\\t");
    else if (code_point < 0x20 || code_point == 0x7F)
      pieces.push_back(Escaped("\\x%02X", static_cast<unsigned>(code_point)));
    else if (code_point >= 0x80 && code_point <= 0x9F)
      pieces.push_back(Escaped("\\u%04X", static_cast<unsigned>(code_point)));
    else
      pieces.emplace_back(name.substr(at, length));
    at += length;
  }
  return pieces;
}

}  // namespace

// No cut and no width limit: every piece, escaped or not, is kept.
std::string ShownText(std::string_view text) {
  std::string shown;
  for (const std::string& piece : ShownPieces(text)) shown += piece;
  return shown;
}

std::string ShownName(std::string_view name) {
  const std::vector<std::string> pieces = ShownPieces(name);
  std::string shown;
  std::size_t columns = 0;
  for (const std::string& piece : pieces) {
    const std::size_t width = Columns(piece);
    // The count in the suffix is of pieces, that is, characters of the name with each stray byte
    // as one. Example: an ASCII name of 80 characters keeps its first 72, because the 73rd would
    // make 73 > 72, and ends in "... (80 characters)". A piece is never split, so an escape such
    // as \x1B is kept or dropped whole.
    if (columns + width > kLongestShownName) return shown + "... (" + std::to_string(pieces.size()) + " characters)";
    shown += piece;
    columns += width;
  }
  return shown;
}

std::size_t Columns(std::string_view shown) {
  std::size_t columns = 0;
  // A byte counts unless it is a UTF-8 continuation byte (10xxxxxx). For "é" (C3 A9) only C3
  // counts, giving 1; an escape such as \x1B counts 4.
  for (const char c : shown) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return columns;
}

std::string Padded(std::string text, std::size_t width) {
  const std::size_t columns = Columns(text);
  // A text already at or past `width` comes back unchanged, never cut.
  if (columns < width) text.append(width - columns, ' ');
  return text;
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  // The blank goes before every byte but the first: {0x55, 0x11} gives "55 11", and an empty
  // vector gives an empty string.
  for (const std::uint8_t byte : bytes) text += Escaped(text.empty() ? "%02X" : " %02X", byte);
  return text;
}

std::string DescribeResult(const UploadResult& result, const std::string& port_problem) {
  switch (result.outcome) {
    case UploadOutcome::kSuccess: return "updated";
    case UploadOutcome::kImageNotFound: return "image not found";
    case UploadOutcome::kImageInvalid: return "not a valid firmware image: " + DescribeImage(result.image);
    case UploadOutcome::kPortNotOpened:
      // A port_problem from the caller is used in place of the wording of the failure recorded in
      // the result.
      return "cannot open the port: " + (port_problem.empty() ? Describe(result.port_failure) : port_problem);
    case UploadOutcome::kNoAnswer: return "no answer from the device";
    case UploadOutcome::kRejected:
      // A device still running its normal firmware prints, and its bytes are taken as answers.
      return "rejected " + std::to_string(result.rejections.size()) + " times (" + HexBytes(result.rejections) +
             "): is the device in its bootloader?";
    case UploadOutcome::kDeviceGone:
      // The failure's detail is added only when there is one.
      if (!result.port_failure.detail.empty()) return "the device went away: " + result.port_failure.detail;
      return "the device went away";
    case UploadOutcome::kInterrupted: return "interrupted";
  }
  // Reached only for an outcome value outside the cases above.
  return "failed";
}

std::string DescribeImage(const ImageCheck& check) {
  switch (check.verdict) {
    case ImageVerdict::kGood:
      return std::to_string(check.bytes) + " bytes, " + std::to_string(check.layout.packets) +
             " packets, largest packet " + std::to_string(check.layout.largest) + " bytes";
    case ImageVerdict::kTooLarge: return "more than " + std::to_string(FirmwareImage::kCapacity) + " bytes";
    case ImageVerdict::kReadError: return "the file cannot be read to its end";
    case ImageVerdict::kNoPacket: return "no firmware in it (not a single packet)";
    case ImageVerdict::kPacketPastEnd:
      // value_or(0) keeps the sentence whole when no offset was recorded.
      return "the packet at offset " + std::to_string(check.layout.broken_at.value_or(0)) +
             " runs past the end of the image (" + std::to_string(check.bytes) + " bytes)";
  }
  // Reached only for a verdict value outside the cases above.
  return "invalid";
}

}  // namespace vobisk
