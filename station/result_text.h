#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/firmware_image.h"
#include "transfer/upload_result.h"

namespace vobisk {

// How vobisk-flash words things.

// Text from outside the program (a name of a port, a file or a host, a USB adapter's strings, a
// process's name, the words of a lower layer that quote them) as text output shows it, safe on
// any terminal and never ambiguous: UTF-8 shows as it is, except the backslash (\\) and control
// characters, C0 (\n, \r, \t, \xNN) and C1 (\u0080-\u009F, CSI among them); bytes that are no
// UTF-8 show as \xNN. Every such text passes through here on its way to a terminal or a text
// stream, and only once (JSON carries the text itself).
std::string ShownText(std::string_view text);

// A name as ShownText shows it, and one longer than a line can take cut after whole characters,
// saying how long it was.
std::string ShownName(std::string_view name);

// How many terminal columns a shown text takes (its characters; all of ours are one column wide).
std::size_t Columns(std::string_view shown);

// The text filled with blanks to `width` columns, for the tables.
std::string Padded(std::string text, std::size_t width);

// "updated", "no answer from the device", "rejected 4 times (55 55 55 55): is the device in its
// bootloader?", ... For a port that did not open, `port_problem` says why (with what to do).
std::string DescribeResult(const UploadResult& result, const std::string& port_problem = {});

// What is wrong with an image ("more than 262144 bytes", "the packet at offset 1028 runs past
// the end of the image (1100 bytes)", ...), or what it holds when it is good ("262144 bytes, 256
// packets, largest packet 1026 bytes").
std::string DescribeImage(const ImageCheck& check);

// Bytes as hex pairs separated by blanks: "55 55 55 55".
std::string HexBytes(const std::vector<std::uint8_t>& bytes);

}  // namespace vobisk
