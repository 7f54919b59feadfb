// vobisk-flash keeping records in databases and answering from them, the program itself against
// simulated boards and a real PostgreSQL server of the test's own: a station that goes on through
// the server's outage (and through its own kill -9), two stations on one server, input refused
// before any board is touched, and the answers of --records.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <set>
#include <thread>

#include "station/json_line.h"
#include "tests/cli/flash_fixture.h"
#include "tests/support/postgres_server.h"

namespace vobisk {
namespace {

using namespace std::chrono_literals;
using test::Finished;
using test::Lines;

class RecordsProgram : public test::FlashProgram {
 protected:
  static void SetUpTestSuite() { server_ = new test::PostgresServer; }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    image = mkimage::MakeImage(256, 4, 7);
    folder.Write("image.fmw", mkimage::ToHexText(image));
  }
  void NeedServer() {
    ASSERT_TRUE(server_->running() || server_->Start()) << server_->problem();
    database_ = "p" + std::to_string(++databases_);
    ASSERT_TRUE(server_->Exec("CREATE DATABASE " + database_, "postgres"));
  }
  std::string Uri() const { return server_->Uri(database_); }
  std::vector<std::string> Rows(const std::string& sql) const { return server_->Query(sql, database_); }
  std::size_t RecordCount() const {
    const auto rows = Rows("SELECT count(*) FROM records");
    return rows.empty() ? 0 : std::stoul(rows.front());
  }
  // Waits for the program's next event of a kind; the events read on the way are kept.
  static std::string Until(test::ChildProgram& program, const std::string& kind, std::string* seen = nullptr) {
    for (std::string line = program.ReadLine(30s); !line.empty(); line = program.ReadLine(30s)) {
      if (seen) *seen += line + "\n";
      if (line.find("\"event\":\"" + kind + "\"") != std::string::npos) return line;
    }
    ADD_FAILURE() << "no " << kind << " event";
    return {};
  }
  // A station flashes `boards` boards plugged one after another.
  void FlashBoards(test::ChildProgram& station, int first, int boards) {
    for (int k = first; k < first + boards; ++k) {
      Device(k);
      const std::string result = Until(station, "result");
      EXPECT_NE(result.find("\"result\":\"updated\""), std::string::npos) << result;
    }
  }
  bool WaitForRecords(std::size_t count) const {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (RecordCount() < count && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(50ms);  // the server is asked; the station tells no one
    return RecordCount() == count;
  }

  static test::PostgresServer* server_;
  static int databases_;
  std::string database_;
};
test::PostgresServer* RecordsProgram::server_ = nullptr;
int RecordsProgram::databases_ = 0;

// The server goes away while the station watches: five boards are flashed meanwhile, their records
// wait in the spool (the end says how many), and reach the server, once each, when it is back.
TEST_F(RecordsProgram, AStationGoesOnThroughTheServersOutage) {
  NeedServer();
  const std::string spool = (folder / "spool.sqlite").string();
  auto station = Start({"--watch", "-m", "--settle", "0", "--json", "--log", Uri(), "--spool", spool, "image.fmw"});
  Until(*station, "watching");
  ASSERT_TRUE(server_->Stop());
  FlashBoards(*station, 1, 5);
  ASSERT_TRUE(server_->Start());
  const auto back = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitForRecords(5));
  std::printf("the five records reached the server %.2f s after it was back\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count());
  EXPECT_EQ(Rows("SELECT count(DISTINCT attempt_id) FROM records"), std::vector<std::string>{"5"});
  station->Signal(SIGTERM);
  const std::string end = Until(*station, "end");
  EXPECT_NE(end.find("\"records_pending\":0"), std::string::npos) << end;
  EXPECT_EQ(station->Wait(10s), 128 + SIGTERM);
}

// The same with the station killed while the server was away: the next run that logs to the server
// through the same spool sends what waited; nothing is lost, nothing is there twice.
TEST_F(RecordsProgram, AKilledStationsRecordsGoWithTheNextRun) {
  NeedServer();
  const std::string spool = (folder / "spool.sqlite").string();
  ASSERT_TRUE(server_->Stop());
  std::set<std::string> ports;
  {
    auto station = Start({"--watch", "-m", "--settle", "0", "--json", "--log", Uri(), "--spool", spool, "image.fmw"});
    Until(*station, "watching");
    FlashBoards(*station, 1, 5);
    station->Signal(SIGKILL);
    station->Wait(10s);
  }
  ASSERT_TRUE(server_->Start());
  const auto started = std::chrono::steady_clock::now();
  auto next = Start({"--watch", "-m", "--settle", "0", "--json", "--log", Uri(), "--spool", spool, "image.fmw"});
  Until(*next, "watching");
  EXPECT_TRUE(WaitForRecords(5));
  std::printf("the next run sent the killed station's five records %.2f s after it started\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  EXPECT_EQ(Rows("SELECT count(DISTINCT attempt_id), count(DISTINCT port) FROM records"),
            std::vector<std::string>{"5|5"});
  next->Signal(SIGTERM);
  EXPECT_NE(Until(*next, "end").find("\"records_pending\":0"), std::string::npos);
  next->Wait(10s);
}

// Two stations, each with its own rack, write to one server; the summary gives each its figures.
TEST_F(RecordsProgram, TwoStationsOnOneServer) {
  NeedServer();
  test::TempDir other_rack;
  test::ChildProgram::Options elsewhere;
  elsewhere.environment = {std::string(kComDirVariable) + "=" + other_rack.path().string()};
  auto first = Start({"--watch", "-m", "--settle", "0", "--json", "--station", "line-1", "--log", Uri(), "--spool",
                      (folder / "spool-1.sqlite").string(), "image.fmw"});
  auto second = Start({"--watch", "-m", "--settle", "0", "--json", "--station", "line-2", "--log", Uri(), "--spool",
                       (folder / "spool-2.sqlite").string(), "image.fmw"},
                      elsewhere);
  Until(*first, "watching");
  Until(*second, "watching");
  FlashBoards(*first, 1, 3);
  std::vector<std::unique_ptr<test::SimPort>> other_boards;
  sim::SimOptions rejecting = test::Bootloader();
  rejecting.reject_all = true;
  for (int k = 1; k <= 2; ++k) {
    other_boards.push_back(
        std::make_unique<test::SimPort>(k == 2 ? rejecting : test::Bootloader(), other_rack.path(), k));
    Until(*second, "result");
  }
  EXPECT_TRUE(WaitForRecords(5));
  const Finished summary = Flash({"--records", Uri(), "--summary", "--json"});
  ASSERT_EQ(summary.exit_code, 0) << summary.err;
  std::map<std::string, Json> stations;
  for (const std::string& line : Lines(summary.out)) {
    const Json event = Json::parse(line);
    if (event.at("event") == "summary" && event.at("by") == "station") stations[event.at("key")] = event;
  }
  ASSERT_EQ(stations.size(), 2u) << summary.out;
  EXPECT_EQ(stations["line-1"].at("attempts"), 3);
  EXPECT_EQ(stations["line-1"].at("passed"), 3);
  EXPECT_EQ(stations["line-1"].at("yield"), 1.0);
  EXPECT_EQ(stations["line-2"].at("attempts"), 2);
  EXPECT_EQ(stations["line-2"].at("passed"), 1);
  EXPECT_EQ(stations["line-2"].at("first_pass_yield"), 0.5);
  first->Signal(SIGTERM);
  second->Signal(SIGTERM);
  first->Wait(10s);
  second->Wait(10s);
}

// A log that cannot be is said before any board is touched; a server that is away at the start
// is a warning, and the spool takes over.
TEST_F(RecordsProgram, BadLogsAreRefusedBeforeAnyBoardIsTouched) {
  test::SimPort& board = Device(1);
  folder.Write("text.sqlite", "time,port\n");
  const struct {
    std::string log;
    const char* error;
  } cases[] = {
      {"mysql://db/records", "unknown scheme \"mysql:\""},
      {"sqlite:text.sqlite", "not an SQLite database"},
      {"sqlite:" + (folder / "no-folder" / "r.sqlite").string(), "cannot open the database"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    const Finished run = Flash({"-m", "-p", "COM1", "--log", c.log, "image.fmw"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    EXPECT_TRUE(board->Chunks().empty()) << "a board was touched";
  }
  const Finished away = Flash({"-m", "-p", "COM1", "--json", "--log", "postgresql://vobisk:secret@127.0.0.1:1/x",
                               "--spool", (folder / "spool.sqlite").string(), "image.fmw"});
  EXPECT_EQ(away.exit_code, 0) << away.out << away.err;
  EXPECT_TRUE(Received(board));
  EXPECT_NE(away.out.find(R"("event":"warning","message":"postgresql://vobisk@127.0.0.1:1/x: the server cannot be)"),
            std::string::npos)
      << away.out;
  EXPECT_EQ(away.out.find("secret"), std::string::npos) << "a password was shown";
  EXPECT_NE(Lines(away.out).back().find("\"records_pending\":1"), std::string::npos) << away.out;
}

// The answers of --records: a table, JSON, CSV a spreadsheet takes as text, and errors.
TEST_F(RecordsProgram, AnswersAsATableJsonOrCsv) {
  const std::string record =
      R"({"time":"2026-12-12T08:00:00.000Z","host":"line-1","port":"COM1","device":"/dev/ttyS0",)"
      R"("usb":{"vendor_id":"0403","product_id":"6001","serial":"=HYPERLINK(\"x\")\u001b[2J","path":null},)"
      R"("image":{"name":"fw.fmw","bytes":2048,"sha256":"abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789"},)"
      R"("result":"updated","exit_code":0,"seconds":3.25,"resends":0,"bytes_acknowledged":2048,)"
      R"("attempt_id":"00000000-0000-4000-8000-000000000001"})";
  folder.Write("records.jsonl", record + "\nnot a record\n");

  const Finished table = Flash({"--records", "records.jsonl"});
  EXPECT_EQ(table.exit_code, 0);
  EXPECT_NE(table.out.find("2026-12-12 08:00:00"), std::string::npos) << table.out;
  EXPECT_EQ(table.out.find('\x1b'), std::string::npos) << "a terminal's control character reached the terminal";
  EXPECT_NE(table.err.find("1 line was no record, left out"), std::string::npos) << table.err;

  const Finished csv = Flash({"--records", "records.jsonl", "--csv"});
  const std::vector<std::string> rows = Lines(csv.out);
  ASSERT_EQ(rows.size(), 2u) << csv.out;
  EXPECT_EQ(rows[0].rfind("time,attempt_id,host,port,device,", 0), 0u);
  EXPECT_NE(rows[1].find(",\"'=HYPERLINK(\"\"x\"\")"), std::string::npos) << rows[1];

  const Finished json = Flash({"--records", "records.jsonl", "--json", "--since", "2026-12-12T07:00Z"});
  const std::vector<std::string> events = Lines(json.out);
  ASSERT_EQ(events.size(), 2u) << json.out;
  EXPECT_EQ(Json::parse(events[0]).at("record").at("seconds"), 3.25);
  EXPECT_EQ(Json::parse(events[1]).at("records"), 1);
  EXPECT_EQ(Json::parse(events[1]).at("unreadable"), 1);

  const Finished later = Flash({"--records", "records.jsonl", "--json", "--since", "2026-12-12T09:00Z"});
  EXPECT_EQ(Json::parse(Lines(later.out).back()).at("records"), 0);

  const Finished missing = Flash({"--records", "sqlite:missing.sqlite"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_NE(missing.err.find("sqlite:missing.sqlite: no such file"), std::string::npos) << missing.err;
  const Finished bad_time = Flash({"--records", "records.jsonl", "--since", "last tuesday"});
  EXPECT_EQ(bad_time.exit_code, 2);
  EXPECT_NE(bad_time.err.find("--since last tuesday: a time is"), std::string::npos) << bad_time.err;
}

}  // namespace
}  // namespace vobisk
