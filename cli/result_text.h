#pragma once

#include <string>
#include <string_view>

#include "transfer/firmware_image.h"
#include "transfer/upload_result.h"

namespace vobisk::cli {

// How vobisk-flash words things.

// A port or file name as messages show it: control characters escaped, and cut to a readable
// length (a name of thousands of characters must not bury the message).
std::string ShownName(std::string_view name);

// The text filled with blanks to `width` columns (bytes), for the tables.
std::string Padded(std::string text, std::size_t width);

// "updated", "no answer from the device", "rejected 4 times (55 55 55 55): is the device in its
// bootloader?", "cannot open the port: in use by another program", ...
std::string DescribeResult(const UploadResult& result);

// The result as a JSON value: "updated", "no_answer", "rejected", "port_not_opened", ...
std::string_view ResultName(UploadOutcome outcome);

// What is wrong with an image ("more than 262144 bytes", "the packet at offset 1028 runs past
// the end of the image (1100 bytes)", ...), or what it holds when it is good ("262144 bytes, 256
// packets, largest packet 1026 bytes").
std::string DescribeImage(const ImageCheck& check);

// Bytes as hex pairs separated by blanks: "55 55 55 55".
std::string HexBytes(const std::vector<std::uint8_t>& bytes);

}  // namespace vobisk::cli
