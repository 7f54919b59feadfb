// Windows reads records from JSON Lines files; the databases are the Linux station's.
#include "station/record_reader.h"
#include "station/record_target.h"

namespace vobisk {

RecordsRead ReadRecords(const std::string& source, const RecordFilter& filter, const Interrupt&,
                        const std::function<void(const DeviceRecord&)>& each) {
  RecordsRead read;
  const std::optional<RecordTarget> target = ParseRecordTarget(source, read.problem);
  if (!target) return read;
  if (target->kind != RecordTarget::Kind::kJsonLines) {
    read.problem = "records are read from JSON Lines files on Windows (sqlite: and postgresql:// on Linux)";
    return read;
  }
  return ReadJsonLines(target->location, filter, each);
}

}  // namespace vobisk
