#pragma once

#include <memory>
#include <string>

#include "station/append_file.h"
#include "station/record_sink.h"

namespace vobisk {

// Records as JSON Lines (--log FILE): a record a line, appended (see AppendFile).
class JsonLinesRecords final : public RecordSink {
 public:
  explicit JsonLinesRecords(std::unique_ptr<AppendFile> file) : file_(std::move(file)) {}
  bool Keep(const DeviceRecord& record, std::string& problem) override;

 private:
  std::unique_ptr<AppendFile> file_;
};

}  // namespace vobisk
