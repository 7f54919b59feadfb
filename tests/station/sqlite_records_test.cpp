// Records in SQLite: the database refuses what it must, answers as a file of records does, takes
// two programs at once, and keeps every record it reported through a kill -9.
#include "station/sqlite_records.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "station/attempt_id.h"
#include "station/json_lines_records.h"
#include "station/record_reader.h"
#include "tests/support/sample_records.h"
#include "tests/support/temp_dir.h"

namespace vobisk {
namespace {

// Static, so the reference handed to Open stays valid however long a database lives.
const Interrupt& NoStop() {
  static const Interrupt stop;
  return stop;
}

// Success maps to "opened", so each case can look for that word or a fragment of a problem with
// the same find.
std::string OpenProblem(const std::string& path, bool create = true) {
  std::string problem;
  const auto records = SqliteRecords::Open(path, create, NoStop(), problem);
  return records ? "opened" : problem;
}

// Runs SQL directly through the SQLite library to build databases the program itself never made. A
// failed ASSERT here ends only this helper, not the calling test.
void Sqlite(const std::filesystem::path& db, const char* sql) {
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(handle, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(handle);
  sqlite3_close(handle);
}

TEST(SqliteRecords, RefusesWhatIsNoDatabaseOfRecords) {
  test::TempDir dir;
  dir.Write("text.sqlite", "time,port\n2026-12-12,COM1\n");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  Sqlite(dir / "newer.sqlite", "CREATE TABLE records (x); PRAGMA user_version = 2;");
  Sqlite(dir / "foreign.sqlite", "CREATE TABLE records (x);");
  const struct {
    std::filesystem::path path;
    bool create;
    const char* problem;
  } cases[] = {
      {dir / "text.sqlite", true, "not an SQLite database"},
      {dir / "fifo", true, "not a regular file"},
      {dir.path(), true, "a folder, not a database file"},
      {dir / "newer.sqlite", true, "the records' schema is version 2, newer than this program's (1)"},
      {dir / "foreign.sqlite", true, "holds a table \"records\" that is not vobisk-flash's"},
      {dir / "missing.sqlite", false, "no such file"},
      {dir / "no-folder" / "r.sqlite", true, "cannot open the database"},
      {dir / "fresh.sqlite", true, "opened"},
      {dir / "fresh.sqlite", false, "opened"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    // OpenProblem is called again only to print the problem when the expectation fails.
    EXPECT_NE(OpenProblem(c.path.string(), c.create).find(c.problem), std::string::npos)
        << OpenProblem(c.path.string(), c.create);
  }
}

// The same questions get the same answers from the database as from a file of the same records.
TEST(SqliteRecords, AnswersAsAFileOfTheSameRecordsDoes) {
  test::TempDir dir;
  std::string problem;
  const auto db = SqliteRecords::Open((dir / "r.sqlite").string(), true, NoStop(), problem);
  ASSERT_TRUE(db) << problem;
  auto file = OpenAppendFile((dir / "r.jsonl").string(), NoStop(), problem);
  ASSERT_TRUE(file) << problem;
  JsonLinesRecords lines(std::move(file));
  std::vector<DeviceRecord> shift = test::SampleShift(400);
  // Index i * 7 mod 400 visits every index once (0, 7, 14, … wrapping), because 7 and 400 share no
  // factor, so the file gets the same records in a scrambled order.
  for (std::size_t i = 0; i < shift.size(); ++i) ASSERT_TRUE(lines.Keep(shift[(i * 7) % shift.size()], problem));
  ASSERT_TRUE(db->KeepAll(shift, problem)) << problem;
  // A duplicate kept a second time would later show as extra lines when from_db is compared with
  // the file, which holds each record once.
  ASSERT_TRUE(db->KeepAll(shift, problem)) << "a record kept twice is kept once";

  RecordFilter since, port, serial, image, result, all_of_them;
  since.since = "2026-12-12T06:10:00.000Z";
  since.until = "2026-12-12T06:15:00.000Z";
  port.port = "/dev/ttyUSB2";
  serial.serial = "SN7";
  image.image = "bbbbbb";
  result.result = "rejected";
  all_of_them = since;
  all_of_them.result = "updated";
  all_of_them.image = std::string(64, 'a');
  // Each filter is applied to both stores; the non-empty check keeps two empty answers from
  // passing as equal.
  for (const auto& [what, filter] : std::vector<std::pair<const char*, RecordFilter>>{{"everything", {}},
                                                                                      {"a span", since},
                                                                                      {"a port", port},
                                                                                      {"a serial", serial},
                                                                                      {"an image", image},
                                                                                      {"a result", result},
                                                                                      {"all at once", all_of_them}}) {
    SCOPED_TRACE(what);
    std::vector<std::string> from_db, from_file;
    // The database's callback returns a bool; the comma expression appends the line first and then
    // yields true.
    ASSERT_TRUE(db->Read(
        filter, [&](const DeviceRecord& r) { return from_db.push_back(JsonLine(RecordJson(r))), true; }, problem))
        << problem;
    ASSERT_TRUE(ReadJsonLines((dir / "r.jsonl").string(), filter, [&](const DeviceRecord& r) {
                  from_file.push_back(JsonLine(RecordJson(r)));
                }).good);
    EXPECT_FALSE(from_db.empty());
    // Records are compared as their JSON lines, so every field and the order must agree.
    EXPECT_EQ(from_db, from_file);
  }
}

// Two programs keep records in one database at the same moment: every record is there, and
// neither was told the database was locked.
TEST(SqliteRecords, TwoProgramsAtOnce) {
  test::TempDir dir;
  const std::string path = (dir / "r.sqlite").string();
  ASSERT_EQ(OpenProblem(path), "opened");
  constexpr int kEach = 150;
  std::vector<pid_t> children;
  for (int station = 0; station < 2; ++station) {
    // Each child opens its own database after fork; the parent holds no open database to share,
    // since OpenProblem's is gone by the time it returns.
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::string problem;
      const auto db = SqliteRecords::Open(path, true, NoStop(), problem);
      if (!db) ::_exit(2);
      for (int n = 0; n < kEach; ++n) {
        DeviceRecord record = test::SampleRecord("2026-12-12T08:00:00.000Z", "S" + std::to_string(n), "updated", 1.0,
                                                 "station-" + std::to_string(station));
        // The sample's id comes from a counter that fork copies into both children, so without a
        // fresh id both would write the same ids, and the second set would be kept only once.
        record.attempt_id = NewAttemptId();  // the counter of the samples is the parent's in both
        // The exit code tells the parent why a child failed: 2 for the open, 4 for a Keep refused
        // as locked, 3 for any other Keep failure.
        if (!db->Keep(record, problem)) ::_exit(problem.find("locked") != std::string::npos ? 4 : 3);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::string problem;
  const auto db = SqliteRecords::Open(path, false, NoStop(), problem);
  std::size_t count = 0;
  ASSERT_TRUE(db->Read(
      {}, [&](const DeviceRecord&) { return ++count, true; }, problem));
  // 2 children × 150 records = 300.
  EXPECT_EQ(count, 2u * kEach);
}

// A program killed (SIGKILL) in the middle of its writes leaves a whole database that holds every
// record it had reported as kept.
TEST(SqliteRecords, AKilledProgramLosesNoReportedRecord) {
  test::TempDir dir;
  const std::string path = (dir / "r.sqlite").string();
  // The child writes each record's id into this pipe only after Keep has reported it kept.
  int reported[2];
  ASSERT_EQ(::pipe(reported), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(reported[0]);
    std::string problem;
    const auto db = SqliteRecords::Open(path, true, NoStop(), problem);
    // The loop ends only when the child is killed; a failed Open makes it exit with 2.
    for (int n = 0; db; ++n) {
      const DeviceRecord record = test::SampleRecord("2026-12-12T08:00:00.000Z", "S" + std::to_string(n), "updated", 1);
      if (!db->Keep(record, problem)) ::_exit(3);
      const std::string line = record.attempt_id + "\n";
      if (::write(reported[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(4);
    }
    ::_exit(2);
  }
  ::close(reported[1]);
  std::set<std::string> ids;
  std::string pending;
  char buffer[4096];
  // Waits for at least 200 ids, so the kill comes while the child is in the middle of its writes.
  while (ids.size() < 200) {
    const ssize_t got = ::read(reported[0], buffer, sizeof buffer);
    ASSERT_GT(got, 0) << "the writer ended early";
    pending.append(buffer, static_cast<std::size_t>(got));
    // Only whole lines are taken; a partly read id stays in pending until its newline arrives.
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
      ids.insert(pending.substr(0, end));
  }
  // SIGKILL gives the child no chance to close the database or finish a write.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ::waitpid(pid, nullptr, 0);
  // What it reported after the last read is reported too.
  for (ssize_t got; (got = ::read(reported[0], buffer, sizeof buffer)) > 0;) pending.append(buffer, got);
  for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
    ids.insert(pending.substr(0, end));
  ::close(reported[0]);

  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &handle), SQLITE_OK);
  sqlite3_stmt* check = nullptr;
  // integrity_check answers with a single row "ok" when the database file is whole.
  ASSERT_EQ(sqlite3_prepare_v2(handle, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
  sqlite3_finalize(check);
  sqlite3_close(handle);
  std::string problem;
  const auto db = SqliteRecords::Open(path, false, NoStop(), problem);
  ASSERT_TRUE(db) << problem;
  std::set<std::string> kept;
  ASSERT_TRUE(db->Read(
      {}, [&](const DeviceRecord& r) { return kept.insert(r.attempt_id), true; }, problem));
  for (const std::string& id : ids) EXPECT_TRUE(kept.count(id)) << id << " was reported and is gone";
  // kept may hold more than ids: a record can be kept with the kill arriving before its id is
  // written.
  EXPECT_GE(kept.size(), ids.size());
}

}  // namespace
}  // namespace vobisk
