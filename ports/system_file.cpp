/*
 * Reads the start of a small system file as text, one line, capped in length; an unreadable file
 * gives nothing.
 */
#include "ports/system_file.h"

#include <fstream>

namespace vobisk {

std::string FirstLine(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line(kLongestSystemLine, '\0');
  in.read(line.data(), static_cast<std::streamsize>(line.size()));
  // Only the bytes read stay; a file that cannot be opened reads 0 of them.
  line.resize(static_cast<std::size_t>(in.gcount()));
  return line.substr(0, line.find('\n'));
}

}  // namespace vobisk
