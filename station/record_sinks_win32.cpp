// Windows keeps records as JSON Lines; the databases are the Linux station's.
#include "station/flash_log.h"
#include "station/json_lines_records.h"
#include "station/record_target.h"

namespace vobisk {

// The spool and warning parameters are unnamed: Windows opens only JSON Lines files, so it never
// spools and never warns.
std::unique_ptr<RecordSink> OpenRecordSink(const std::string& target, const std::string&, const Interrupt& stop,
                                           std::string& problem, std::string&) {
  const std::optional<RecordTarget> parsed = ParseRecordTarget(target, problem);
  if (!parsed) return nullptr;
  if (parsed->kind != RecordTarget::Kind::kJsonLines) {
    problem = "records go to a JSON Lines file on Windows (sqlite: and postgresql:// are kept on Linux)";
    return nullptr;
  }
  std::unique_ptr<AppendFile> file = OpenAppendFile(parsed->location, stop, problem);
  if (!file) return nullptr;
  return std::make_unique<JsonLinesRecords>(std::move(file));
}

}  // namespace vobisk
