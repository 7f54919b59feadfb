// Records on a real PostgreSQL server (a throwaway cluster of the test's own): once each however
// often sent, told by NOTIFY, the schema checked; the spool that lets a station go on while the
// server is away; the same answers as a file and SQLite give.
#include "station/postgres_records.h"

#include <gtest/gtest.h>

#include <thread>

#include "station/json_lines_records.h"
#include "station/record_reader.h"
#include "station/record_summary.h"
#include "station/spooled_records.h"
#include "station/sqlite_records.h"
#include "tests/support/postgres_server.h"
#include "tests/support/sample_records.h"
#include "tests/support/temp_dir.h"

namespace vobisk {
namespace {

using namespace std::chrono_literals;

class PostgresRecordsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new test::PostgresServer; }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(server_->running() || server_->Start()) << server_->problem();
    // Each test on a database of its own.
    database_ = "t" + std::to_string(++databases_);
    ASSERT_TRUE(server_->Exec("CREATE DATABASE " + database_, "postgres"));
  }
  std::string Uri() const { return server_->Uri(database_); }
  std::size_t Rows(const std::string& where = "true") const {
    const auto rows = server_->Query("SELECT count(*) FROM records WHERE " + where, database_);
    return rows.empty() ? 0 : std::stoul(rows.front());
  }
  std::unique_ptr<PostgresRecords> Connect(std::string& problem, bool* newer = nullptr) const {
    return PostgresRecords::Connect(Uri(), true, stop_, 10s, problem, newer);
  }

  static test::PostgresServer* server_;
  static int databases_;
  std::string database_;
  const Interrupt stop_;
};
test::PostgresServer* PostgresRecordsTest::server_ = nullptr;
int PostgresRecordsTest::databases_ = 0;

TEST_F(PostgresRecordsTest, KeepsARecordOnceAndTellsItsListeners) {
  std::string problem;
  const auto records = Connect(problem);
  ASSERT_TRUE(records) << problem;
  PGconn* listener = PQconnectdb(Uri().c_str());
  ASSERT_EQ(PQstatus(listener), CONNECTION_OK);
  PQclear(PQexec(listener, "LISTEN vobisk_records"));

  const std::vector<DeviceRecord> shift = test::SampleShift(5);
  ASSERT_TRUE(records->Send(shift, problem)) << problem;
  ASSERT_TRUE(records->Send({shift[1], shift[3]}, problem)) << "sent again after a crash";
  EXPECT_EQ(Rows(), 5u);

  std::vector<std::string> notices;
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (notices.size() < 5 && std::chrono::steady_clock::now() < until) {
    PQconsumeInput(listener);
    while (PGnotify* notice = PQnotifies(listener)) {
      notices.push_back(notice->extra);
      PQfreemem(notice);
    }
    if (notices.size() < 5) std::this_thread::sleep_for(10ms);
  }
  PQfinish(listener);
  ASSERT_EQ(notices.size(), 5u) << "one notice for each new record, none for a repeat";
  const Json first = Json::parse(notices.front());
  EXPECT_EQ(first.at("attempt_id"), shift.front().attempt_id);
  EXPECT_EQ(first.at("usb").at("serial"), shift.front().usb->serial);
}

// Stations of a line started together on an empty database: one makes the schema, every other
// waits for it and takes it as its own, never as a table of someone else's.
TEST_F(PostgresRecordsTest, StationsStartedTogetherShareTheSchemaOneMakes) {
  for (int round = 0; round < 10; ++round) {
    if (round > 0) SetUp();  // a fresh database each round
    constexpr int kStations = 6;
    std::vector<std::string> problems(kStations);
    std::vector<std::unique_ptr<PostgresRecords>> stations(kStations);
    std::vector<std::thread> starting;
    for (int k = 0; k < kStations; ++k) starting.emplace_back([&, k] { stations[k] = Connect(problems[k]); });
    for (std::thread& thread : starting) thread.join();
    for (int k = 0; k < kStations; ++k) ASSERT_TRUE(stations[k]) << "round " << round << ": " << problems[k];
    EXPECT_EQ(server_->Query("SELECT count(*) FROM records_schema", database_), std::vector<std::string>{"1"});
  }
}

TEST_F(PostgresRecordsTest, RefusesANewerSchemaAndATableNotItsOwn) {
  std::string problem;
  ASSERT_TRUE(Connect(problem)) << problem;
  ASSERT_TRUE(server_->Exec("UPDATE records_schema SET version = 2", database_));
  bool newer = false;
  EXPECT_FALSE(Connect(problem, &newer));
  EXPECT_TRUE(newer);
  EXPECT_NE(problem.find("version 2, newer than this program's (1)"), std::string::npos) << problem;

  ASSERT_TRUE(server_->Exec("DROP TABLE records_schema; DROP TABLE records; CREATE TABLE records (x int)", database_));
  EXPECT_FALSE(Connect(problem, &newer));
  EXPECT_FALSE(newer);
  EXPECT_NE(problem.find("not vobisk-flash's"), std::string::npos) << problem;
}

TEST_F(PostgresRecordsTest, AServerThatIsAwayIsSaidQuickly) {
  std::string problem;
  const auto start = std::chrono::steady_clock::now();
  const auto records = PostgresRecords::Connect("postgresql://vobisk@127.0.0.1:1/x", true, stop_, 10s, problem);
  EXPECT_FALSE(records);
  EXPECT_NE(problem.find("refused"), std::string::npos) << problem;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

// The station goes on while the server is away: records wait in the spool and go once it is back,
// each once, in order; a spool left behind is sent by the next sink on the same spool.
TEST_F(PostgresRecordsTest, TheSpoolCarriesRecordsThroughAnOutage) {
  test::TempDir dir;
  const std::string spool = (dir / "spool.sqlite").string();
  std::string problem, warning;
  {
    const auto records = SpooledRecords::Open(Uri(), spool, problem, warning);
    ASSERT_TRUE(records) << problem;
    EXPECT_EQ(warning, "");
    ASSERT_TRUE(server_->Stop());
    for (const DeviceRecord& record : test::SampleShift(5)) ASSERT_TRUE(records->Keep(record, problem)) << problem;
    EXPECT_EQ(records->Pending(), 5u);
    ASSERT_TRUE(server_->Start());
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (records->Pending() != 0u && std::chrono::steady_clock::now() < until) records->Settle(1s);
    EXPECT_EQ(records->Pending(), 0u);
    EXPECT_EQ(Rows(), 5u);
  }
  // Away at the start: a warning, and the spool takes over; the records go with the next run.
  ASSERT_TRUE(server_->Stop());
  {
    const auto records = SpooledRecords::Open(Uri(), spool, problem, warning);
    ASSERT_TRUE(records) << problem;
    EXPECT_NE(warning.find("cannot be reached now"), std::string::npos) << warning;
    for (const DeviceRecord& record : test::SampleShift(3)) ASSERT_TRUE(records->Keep(record, problem));
    records->Settle(200ms);
    EXPECT_EQ(records->Pending(), 3u);
  }
  ASSERT_TRUE(server_->Start());
  {
    const auto records = SpooledRecords::Open(Uri(), spool, problem, warning);
    ASSERT_TRUE(records) << problem;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (records->Pending() != 0u && std::chrono::steady_clock::now() < until) records->Settle(1s);
    EXPECT_EQ(Rows(), 8u);
  }
}

// The same records in a file, in SQLite and on the server: the same records come back for the same
// question, and the same figures.
TEST_F(PostgresRecordsTest, TheSameAnswersFromEveryStore) {
  test::TempDir dir;
  const std::vector<DeviceRecord> shift = test::SampleShift(300);
  std::string problem;
  {
    auto file = OpenAppendFile((dir / "r.jsonl").string(), stop_, problem);
    JsonLinesRecords lines(std::move(file));
    for (const DeviceRecord& record : shift) ASSERT_TRUE(lines.Keep(record, problem));
    const auto db = SqliteRecords::Open((dir / "r.sqlite").string(), true, stop_, problem);
    ASSERT_TRUE(db->KeepAll(shift, problem)) << problem;
    const auto server = Connect(problem);
    ASSERT_TRUE(server && server->Send(shift, problem)) << problem;
  }
  RecordFilter span;
  span.since = "2026-12-12T06:05:00.000Z";
  span.until = "2026-12-12T06:09:00.000Z";
  span.image = "aaaaaa";
  for (const auto& filter : {RecordFilter{}, span}) {
    std::vector<std::string> answers;
    std::vector<std::string> summaries;
    for (const std::string& source : {(dir / "r.jsonl").string(), "sqlite:" + (dir / "r.sqlite").string(), Uri()}) {
      SCOPED_TRACE(source);
      std::string answer;
      RecordSummary summary;
      const RecordsRead read = ReadRecords(source, filter, stop_, [&](const DeviceRecord& record) {
        answer += JsonLine(RecordJson(record));
        summary.Add(record);
      });
      ASSERT_TRUE(read.good) << read.problem;
      answers.push_back(answer);
      std::string figures;
      for (const SummaryRow& row : summary.Rows())
        figures += row.by + " " + row.key + " " + std::to_string(row.boards) + " " + std::to_string(row.attempts) +
                   " " + std::to_string(row.passed) + " " + std::to_string(row.first_pass_yield) + " " +
                   std::to_string(row.median_seconds.value_or(-1)) + "\n";
      summaries.push_back(figures);
    }
    EXPECT_FALSE(answers[0].empty());
    EXPECT_EQ(answers[0], answers[1]);
    EXPECT_EQ(answers[0], answers[2]);
    EXPECT_EQ(summaries[0], summaries[1]);
    EXPECT_EQ(summaries[0], summaries[2]);
  }
}

}  // namespace
}  // namespace vobisk
