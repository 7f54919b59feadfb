/*
 * Writes each record as one JSON line through the append file and passes back its problem.
 */
#include "station/json_lines_records.h"

#include "station/json_line.h"

namespace vobisk {

bool JsonLinesRecords::Keep(const DeviceRecord& record, std::string& problem) {
  return file_->Append(JsonLine(RecordJson(record)), problem);
}

}  // namespace vobisk
