// records_bench: what keeping a record costs a board, and how fast the records answer.
//   1. One record kept, as a board's end keeps it, 1000 times: a JSON Lines file, SQLite
//      (WAL, synchronous=FULL), the spool of a PostgreSQL log (SQLite too), on the disk the
//      bench runs on (/var/tmp): median, 99th percentile, slowest.
//   2. vobisk-flash --records SOURCE --summary over 100,000 records of a shift, from SQLite and
//      from a PostgreSQL server of its own (fsync on): the program's whole run, median of 3.
// Usage: records_bench PATH-TO-vobisk-flash
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "station/append_file.h"
#include "station/json_lines_records.h"
#include "station/postgres_records.h"
#include "station/spooled_records.h"
#include "station/sqlite_records.h"
#include "tests/support/child_process.h"
#include "tests/support/postgres_server.h"
#include "tests/support/sample_records.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A duration as fractional milliseconds.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Spread {
  double median, p99, slowest;
};
// The values are sorted, then indexed. With 1000 values the median is index 500, the 99th
// percentile is index 990 and the slowest is the last.
Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values[values.size() * 99 / 100], values.back()};
}

// Each Keep is timed on its own, so the spread is over single records. A failed Keep ends the
// bench with the sink's problem text.
Spread KeepCost(vobisk::RecordSink& sink, const std::vector<vobisk::DeviceRecord>& records) {
  std::vector<double> costs;
  std::string problem;
  for (const vobisk::DeviceRecord& record : records) {
    const Clock::time_point start = Clock::now();
    if (!sink.Keep(record, problem)) {
      std::fprintf(stderr, "records_bench: %s\n", problem.c_str());
      std::exit(1);
    }
    costs.push_back(Ms(Clock::now() - start));
  }
  return SpreadOf(costs);
}

// Each of the three runs times the whole child from before its start to its exit. Standard output
// goes to /dev/null so its JSON stays out of the table. A run that does not return 0 within 120 s
// ends the bench.
double SummaryRun(const std::string& program, const std::string& source) {
  std::vector<double> runs;
  for (int r = 0; r < 3; ++r) {
    vobisk::test::ChildProgram::Options options;
    options.stdout_file = "/dev/null";
    const Clock::time_point start = Clock::now();
    vobisk::test::ChildProgram run({program, "--records", source, "--summary", "--json"}, options);
    if (run.Wait(120s) != 0) {
      std::fprintf(stderr, "records_bench: --records %s failed\n", source.c_str());
      std::exit(1);
    }
    // Milliseconds divided by 1000, so the table shows seconds.
    runs.push_back(Ms(Clock::now() - start) / 1000);
  }
  std::sort(runs.begin(), runs.end());
  // After sorting three runs, the middle one is the median.
  return runs[1];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: records_bench PATH-TO-vobisk-flash\n");
    return 2;
  }
  // The folder sits under /var/tmp, the disk that the first table names.
  char name[] = "/var/tmp/vobisk-records-bench-XXXXXX";
  if (::mkdtemp(name) == nullptr) return 1;
  const std::string dir = name;
  const vobisk::Interrupt stop;
  std::string problem, warning;

  // The server is started durable, to match the fsync-on condition in the header. If it does not
  // run, the bench stops with its problem.
  vobisk::test::PostgresServer server(/*durable=*/true);
  if (!server.running()) {
    std::fprintf(stderr, "records_bench: %s\n", server.problem().c_str());
    return 1;
  }

  std::printf("One record kept, 1000 times, on %s (ext4 here): ms a record\n\n", "/var/tmp");
  std::printf("| store | median | 99th percentile | slowest |\n|---|--:|--:|--:|\n");
  // The same 1000 records go to each store, so the three rows compare like with like.
  const std::vector<vobisk::DeviceRecord> thousand = vobisk::test::SampleShift(1000);
  {
    // Each store lives in its own block and is closed before the next store is timed.
    vobisk::JsonLinesRecords lines(vobisk::OpenAppendFile(dir + "/records.jsonl", stop, problem));
    const Spread cost = KeepCost(lines, thousand);
    std::printf("| JSON Lines file (fsync) | %.2f | %.2f | %.2f |\n", cost.median, cost.p99, cost.slowest);
  }
  {
    const auto db = vobisk::SqliteRecords::Open(dir + "/records.sqlite", true, stop, problem);
    const Spread cost = KeepCost(*db, thousand);
    std::printf("| SQLite (WAL, synchronous=FULL) | %.2f | %.2f | %.2f |\n", cost.median, cost.p99, cost.slowest);
  }
  {
    // Keep here is timed up to the spool's commit. Settle gives the spool up to 60 s before it is
    // destroyed at the end of the block.
    const auto spooled = vobisk::SpooledRecords::Open(server.Uri(), dir + "/spool.sqlite", problem, warning);
    const Spread cost = KeepCost(*spooled, thousand);
    std::printf("| PostgreSQL through the spool (the spool's commit) | %.2f | %.2f | %.2f |\n", cost.median, cost.p99,
                cost.slowest);
    spooled->Settle(60s);
  }

  std::printf(
      "\nvobisk-flash --records SOURCE --summary --json over 100,000 records: s, the program's whole run, "
      "median of 3\n\n| source | s |\n|---|--:|\n");
  // The 100,000 records are loaded untimed. Only the --summary runs below are measured.
  const std::vector<vobisk::DeviceRecord> shift = vobisk::test::SampleShift(100000);
  {
    const auto db = vobisk::SqliteRecords::Open(dir + "/shift.sqlite", true, stop, problem);
    db->KeepAll(shift, problem);
  }
  // A database of its own keeps the shift apart from anything else on the server.
  server.Exec("CREATE DATABASE shift", "postgres");
  {
    const auto records = vobisk::PostgresRecords::Connect(server.Uri("shift"), true, stop, 10s, problem);
    // The records are sent in batches of 1000. The slices stay within the shift only because its
    // size is a multiple of 1000, which gives 100 batches here.
    for (std::size_t at = 0; at < shift.size(); at += 1000)
      records->Send({shift.begin() + static_cast<long>(at), shift.begin() + static_cast<long>(at + 1000)}, problem);
    // VACUUM ANALYZE after the load gives PostgreSQL statistics for the freshly filled table
    // before it is queried.
    server.Exec("VACUUM ANALYZE records", "shift");
  }
  // The "sqlite:" prefix marks the source as an SQLite file, and the server's URI marks it as
  // PostgreSQL.
  std::printf("| SQLite | %.3f |\n", SummaryRun(argv[1], "sqlite:" + dir + "/shift.sqlite"));
  std::printf("| PostgreSQL | %.3f |\n", SummaryRun(argv[1], server.Uri("shift")));
  // This also removes the JSON Lines file, both SQLite files and the spool.
  std::filesystem::remove_all(dir);
  return 0;
}
