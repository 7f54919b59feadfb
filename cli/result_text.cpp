/*
 * Turns results, images and names into the words vobisk-flash shows. ShownName and Padded shape
 * cells for messages and tables. DescribeResult gives a sentence for an upload outcome, drawing on
 * DescribeImage and HexBytes; ResultName gives the fixed JSON token for the same outcome.
 */
#include "cli/result_text.h"

#include <cstdio>

#include "transfer/printable_name.h"

namespace vobisk::cli {

namespace {
constexpr std::size_t kLongestShownName = 72;
}  // namespace

std::string ShownName(std::string_view name) {
  std::string shown = PrintableName(name);
  if (shown.size() <= kLongestShownName) return shown;
  // The count is the raw name's length, not the escaped text's: a 100-character name shows 72
  // escaped characters, then ... (100 characters).
  return shown.substr(0, kLongestShownName) + "... (" + std::to_string(name.size()) + " characters)";
}

std::string Padded(std::string text, std::size_t width) {
  // Text already at or past width comes back whole, never cut.
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    char hex[4];
    // Only the first byte has no leading blank; the 4-byte buffer fits a blank, two digits and the
    // terminator, so bytes 0x55 and 0x0A give 55 0A.
    std::snprintf(hex, sizeof hex, text.empty() ? "%02X" : " %02X", byte);
    text += hex;
  }
  return text;
}

std::string DescribeResult(const UploadResult& result) {
  switch (result.outcome) {
    case UploadOutcome::kSuccess: return "updated";
    case UploadOutcome::kImageNotFound: return "image not found";
    case UploadOutcome::kImageInvalid: return "not a valid firmware image: " + DescribeImage(result.image);
    case UploadOutcome::kPortNotOpened:
      return "cannot open the port: " + std::string(Describe(result.port_failure.kind));
    case UploadOutcome::kNoAnswer: return "no answer from the device";
    case UploadOutcome::kRejected:
      // A device still running its normal firmware prints, and its bytes are taken as answers.
      return "rejected " + std::to_string(result.rejections.size()) + " times (" + HexBytes(result.rejections) +
             "): is the device in its bootloader?";
    case UploadOutcome::kDeviceGone: return "the device went away";
    case UploadOutcome::kInterrupted: return "interrupted";
  }
  // Reached only for a value outside the listed outcomes, since every case returns.
  return "failed";
}

std::string_view ResultName(UploadOutcome outcome) {
  switch (outcome) {
    case UploadOutcome::kSuccess: return "updated";
    case UploadOutcome::kImageNotFound: return "image_not_found";
    case UploadOutcome::kImageInvalid: return "image_invalid";
    case UploadOutcome::kPortNotOpened: return "port_not_opened";
    case UploadOutcome::kNoAnswer: return "no_answer";
    case UploadOutcome::kRejected: return "rejected";
    case UploadOutcome::kDeviceGone: return "device_gone";
    case UploadOutcome::kInterrupted: return "interrupted";
  }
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
      // value_or(0) keeps the message whole even when no offset was recorded.
      return "the packet at offset " + std::to_string(check.layout.broken_at.value_or(0)) +
             " runs past the end of the image (" + std::to_string(check.bytes) + " bytes)";
  }
  return "invalid";
}

}  // namespace vobisk::cli
