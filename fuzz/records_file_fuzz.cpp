// A file of records as --records reads it: any bytes end in records and lines left out, never in
// a crash, a hang or unbounded memory; every record read is one that writes back as it was read;
// and a time filter's text, however odd, is taken or refused.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "station/json_line.h"
#include "station/record_filter.h"
#include "station/record_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = [] {
    char name[] = "/tmp/vobisk-fuzz-records-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) std::abort();
    ::close(fd);
    return std::string(name);
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);

  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n';
  lines += !text.empty() && text.back() != '\n';

  std::size_t seen = 0;
  const vobisk::RecordsRead read = vobisk::ReadJsonLines(path, {}, [&](const vobisk::DeviceRecord& record) {
    ++seen;
    std::string problem;
    const auto again = vobisk::RecordFromJson(vobisk::RecordJson(record), problem);
    if (!again || vobisk::JsonLine(vobisk::RecordJson(*again)) != vobisk::JsonLine(vobisk::RecordJson(record)))
      std::abort();
  });
  if (!read.good || read.records != seen || read.records + read.unreadable > lines) std::abort();

  std::string problem;
  const auto now = std::chrono::system_clock::time_point(std::chrono::hours(500000));
  if (const auto time = vobisk::ParseRecordTime(text.substr(0, 64), now, problem); time && time->size() != 24)
    std::abort();
  return 0;
}
