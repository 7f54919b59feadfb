// Where records go and how they are read back: the names of stores, the times of questions,
// the figures of a summary, and a JSON Lines file full of what is no record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include "station/record_filter.h"
#include "station/record_reader.h"
#include "station/record_summary.h"
#include "station/record_target.h"
#include "tests/support/sample_records.h"
#include "tests/support/temp_dir.h"

namespace vobisk {
namespace {

// Each case gives either the kind and location a text must parse to or, when the kind is empty, a
// fragment the problem must contain. "sqlite:" is cut off the location in any letter case, and
// PostgreSQL URIs keep their whole text. A drive letter or a leading "./" keeps a colon from
// reading as a scheme, while a bare "odd:name.jsonl" is refused with a hint naming "./NAME".
TEST(RecordTarget, NamesAFileADatabaseOrAServer) {
  using Kind = RecordTarget::Kind;
  // location_or_problem serves twice: it is the expected location on success and a substring of
  // the problem on refusal.
  const struct {
    const char* text;
    std::optional<Kind> kind;
    const char* location_or_problem;
  } cases[] = {
      {"flash.jsonl", Kind::kJsonLines, "flash.jsonl"},
      {"/var/log/vobisk/records.jsonl", Kind::kJsonLines, "/var/log/vobisk/records.jsonl"},
      {"C:\\logs\\flash.jsonl", Kind::kJsonLines, "C:\\logs\\flash.jsonl"},
      {"./odd:name.jsonl", Kind::kJsonLines, "./odd:name.jsonl"},
      {"sqlite:records.sqlite", Kind::kSqlite, "records.sqlite"},
      {"SQLite:/srv/r.db", Kind::kSqlite, "/srv/r.db"},
      {"postgresql://line@db.example/records", Kind::kPostgres, "postgresql://line@db.example/records"},
      {"postgres://db/records", Kind::kPostgres, "postgres://db/records"},
      {"", std::nullopt, "an empty name"},
      {"sqlite:", std::nullopt, "sqlite: wants the database's path"},
      {"postgresql:db", std::nullopt, "is named by a URI"},
      {"mysql://db/records", std::nullopt, "unknown scheme \"mysql:\""},
      {"odd:name.jsonl", std::nullopt, "./NAME"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string problem;
    const std::optional<RecordTarget> target = ParseRecordTarget(c.text, problem);
    // ASSERT rather than EXPECT, so *c.kind and target are never dereferenced when success and
    // failure disagree; the problem text is printed to explain an unexpected refusal.
    ASSERT_EQ(target.has_value(), c.kind.has_value()) << problem;
    if (target) {
      EXPECT_EQ(target->kind, *c.kind);
      EXPECT_EQ(target->location, c.location_or_problem);
    } else {
      // Only a substring is checked, so the problem's wording may grow around the quoted fragment.
      EXPECT_NE(problem.find(c.location_or_problem), std::string::npos) << problem;
    }
  }
}

// The password is dropped whether it sits in the user part or in the query, first or last there,
// together with the '&' that joined it; a URI without one comes back as it was.
TEST(RecordTarget, APasswordIsNeverShown) {
  EXPECT_EQ(WithoutPassword("postgresql://line:secret@db:5432/records"), "postgresql://line@db:5432/records");
  EXPECT_EQ(WithoutPassword("postgresql://db/records?password=secret&sslmode=require"),
            "postgresql://db/records?sslmode=require");
  EXPECT_EQ(WithoutPassword("postgresql://db/records?sslmode=require&password=secret"),
            "postgresql://db/records?sslmode=require");
  EXPECT_EQ(WithoutPassword("postgresql://line@db/records"), "postgresql://line@db/records");
}

// TZ is set for the whole process so that bare days and times are read as Berlin time. With now
// fixed at 10:30 UTC, "today" is local midnight, which is 23:00 UTC of the day before in winter;
// the July case is two hours off for summer time. Spans count back from now: 90m gives 09:00 UTC.
TEST(RecordTime, TakesDaysTimesZonesAndSpansAgo) {
  ASSERT_EQ(::setenv("TZ", "Europe/Berlin", 1), 0);
  ::tzset();
  // 2026-12-13 10:30:00 UTC, 11:30 in Berlin.
  const auto now =
      std::chrono::sys_days{std::chrono::year{2026} / 12 / 13} + std::chrono::hours(10) + std::chrono::minutes(30);
  const struct {
    const char* text;
    const char* utc;  // nullptr: refused
  } cases[] = {
      {"2026-12-12", "2026-12-11T23:00:00.000Z"},
      {"2026-12-12T08:00", "2026-12-12T07:00:00.000Z"},
      {"2026-12-12 08:00:30", "2026-12-12T07:00:30.000Z"},
      {"2026-07-01T08:00", "2026-07-01T06:00:00.000Z"},  // summer time
      {"2026-12-12T08:00Z", "2026-12-12T08:00:00.000Z"},
      {"2026-12-12T08:00:00+02:00", "2026-12-12T06:00:00.000Z"},
      {"2026-12-12T08:00-05:30", "2026-12-12T13:30:00.000Z"},
      {"today", "2026-12-12T23:00:00.000Z"},
      {"yesterday", "2026-12-11T23:00:00.000Z"},
      {"90m", "2026-12-13T09:00:00.000Z"},
      {"24h", "2026-12-12T10:30:00.000Z"},
      {"7d", "2026-12-06T10:30:00.000Z"},
      {"2026-02-30", nullptr},
      {"2026-12-12T25:00", nullptr},
      {"12/12/2026", nullptr},
      {"2026-12-12T08:00+2", nullptr},
      {"h", nullptr},
      {"-3d", nullptr},
      {"9999999d", nullptr},                // before any record
      {"2652-12-12T08:30+02:00", nullptr},  // past the clock's range
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string problem;
    // Every accepted text comes back in the form records carry: UTC with milliseconds and a
    // trailing Z.
    const std::optional<std::string> utc = ParseRecordTime(c.text, now, problem);
    if (c.utc == nullptr) {
      // gtest evaluates the streamed message only when the expectation fails, that is only when
      // utc holds a value, so *utc is never read empty.
      EXPECT_FALSE(utc.has_value()) << *utc;
    } else {
      ASSERT_TRUE(utc.has_value()) << problem;
      EXPECT_EQ(*utc, c.utc);
    }
  }
  ::unsetenv("TZ");
  ::tzset();
}

using test::SampleRecord;

// Boards are serials; a board's first attempt is its earliest whatever order records come in.
TEST(RecordSummary, CountsBoardsAttemptsAndFirstPasses) {
  // The first five records share station-1 and the image the expectations know as 64 'a'
  // characters; the sixth has another station and image. B fails and then passes, and one record
  // has no serial at all.
  const std::vector<DeviceRecord> records = {
      SampleRecord("2026-12-12T08:00:00.000Z", "A", "updated", 3.0),
      SampleRecord("2026-12-12T08:01:00.000Z", "B", "rejected", 0.5),
      SampleRecord("2026-12-12T08:02:00.000Z", "B", "updated", 4.0),
      SampleRecord("2026-12-12T08:03:00.000Z", "C", "no_answer", 8.0),
      SampleRecord("2026-12-12T08:04:00.000Z", "", "updated", 5.0),
      SampleRecord("2026-12-12T08:05:00.000Z", "D", "updated", 2.0, "station-2", std::string(64, 'b')),
  };
  // Feeding the records both ways shows that a board's first attempt is chosen by time, not by
  // arrival: reversed, B's "updated" comes in before its earlier "rejected".
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "newest first" : "oldest first");
    RecordSummary summary;
    if (reversed)
      for (auto it = records.rbegin(); it != records.rend(); ++it) summary.Add(*it);
    else
      for (const DeviceRecord& record : records) summary.Add(record);
    // Image rows come before station rows: the shared image, the other image, station-1, then
    // station-2.
    const std::vector<SummaryRow> rows = summary.Rows();
    ASSERT_EQ(rows.size(), 4u);
    const SummaryRow& image = rows[0];
    EXPECT_EQ(image.by, "image");
    EXPECT_EQ(image.key, std::string(64, 'a'));
    EXPECT_EQ(image.boards, 4u);  // A, B, C and the one without a serial
    EXPECT_EQ(image.attempts, 5u);
    EXPECT_EQ(image.passed, 3u);  // A, B at its second try, the one without
    EXPECT_EQ(image.failed, 1u);  // C
    // yield is boards that passed over boards, 3 / 4; first_pass_yield is 2 / 4, since B's first
    // try was rejected and C never passed.
    EXPECT_DOUBLE_EQ(image.yield, 0.75);
    EXPECT_DOUBLE_EQ(image.first_pass_yield, 0.5);  // A and the one without
    // Only the passing attempts' seconds count (A 3, B 4, the one without a serial 5), so the 0.5
    // of the rejection and the 8 of C's no_answer are left out, and the slowest is 5, not 8.
    EXPECT_DOUBLE_EQ(*image.median_seconds, 4.0);   // 3, 4, 5
    EXPECT_DOUBLE_EQ(*image.slowest_seconds, 5.0);
    EXPECT_EQ(rows[1].by, "image");
    EXPECT_EQ(rows[1].boards, 1u);
    EXPECT_EQ(rows[2].by, "station");
    EXPECT_EQ(rows[2].key, "station-1");
    // station-1 holds all five records of the first image; station-2 holds only D, so its median
    // is D's 2 seconds.
    EXPECT_EQ(rows[2].attempts, 5u);
    EXPECT_EQ(rows[3].key, "station-2");
    EXPECT_DOUBLE_EQ(*rows[3].median_seconds, 2.0);
  }
}

// A file of records is read line by line; what is no record is left out and counted, whatever
// it is, and the records come oldest first.
TEST(JsonLinesRecords, LeavesOutWhatIsNoRecord) {
  test::TempDir dir;
  const std::string good_late =
      R"({"time":"2026-12-12T09:00:00.000Z","host":"s","port":"COM1","device":"/dev/ttyS0","usb":null,)"
      R"("image":{"name":"fw.fmw","bytes":10,"sha256":"ab"},"result":"updated","exit_code":0,"seconds":1.5,)"
      R"("resends":0,"bytes_acknowledged":10,"attempt_id":"b"})";
  std::string good_early = good_late;
  // The early record differs only in its hour and is written last, so the expected order of times
  // shows that records are put in time order, not in file order.
  good_early.replace(good_early.find("09:00"), 5, "08:00");
  // Six lines are no record: plain text, a 200000-byte line, a JSON array, an object whose time is
  // a number, 100000 open brackets, and an object with the wrong kinds of fields. The empty line
  // before the last is not counted, and the last record has no line end.
  const std::string text = good_late + "\n" + "not json\n" + std::string(200000, 'x') + "\n" + "[1,2,3]\n" +
                           R"({"time":1})" + "\n" + std::string(100000, '[') + "\n" +
                           R"({"time":"t","host":"s","port":"p","device":"d","usb":"no","image":{}})" + "\n\n" +
                           good_early;  // the last line without its end
  const auto path = dir.Write("records.jsonl", text);
  std::vector<std::string> times;
  // The empty braces are a filter that keeps every record.
  const RecordsRead read =
      ReadJsonLines(path.string(), {}, [&](const DeviceRecord& record) { times.push_back(record.time); });
  ASSERT_TRUE(read.good) << read.problem;
  EXPECT_EQ(read.records, 2u);
  EXPECT_EQ(read.unreadable, 6u);
  EXPECT_EQ(times, (std::vector<std::string>{"2026-12-12T08:00:00.000Z", "2026-12-12T09:00:00.000Z"}));

  // A named pipe is no regular file, so it must be refused with exactly this problem rather than
  // read.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const RecordsRead fifo = ReadJsonLines((dir / "fifo").string(), {}, [](const DeviceRecord&) {});
  EXPECT_FALSE(fifo.good);
  EXPECT_EQ(fifo.problem, "not a regular file");
}

}  // namespace
}  // namespace vobisk
