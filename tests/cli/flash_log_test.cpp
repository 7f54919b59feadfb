// --log against what a log can run into: things that are no file, another program's lock, a
// full disk, a torn last line, rotation. Every line left behind is a whole JSON object.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/cli/flash_fixture.h"

namespace vobisk {
namespace {

using namespace std::chrono_literals;
using test::Contents;
using test::Finished;
using test::FlashProgram;
using test::Lines;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

class LogTarget : public FlashProgram {
 protected:
  // The lines of a log, each of which must be a JSON object of its own.
  std::vector<Json> Records(const fs::path& log) {
    std::vector<Json> records;
    for (const std::string& line : Lines(Contents(log))) {
      const Json record = Json::parse(line, nullptr, false);
      EXPECT_TRUE(record.is_object()) << "a line that is no record: " << line;
      records.push_back(record);
    }
    return records;
  }
};

// What is no regular file is refused with 2 at once, before any port is touched (a FIFO used to
// hold the program in open() for ever).
TEST_F(LogTarget, WhatIsNoRegularFileIsRefusedBeforeAnyPort) {
  test::SimPort& device = Device(1);
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  fs::create_directory(folder / "dir");
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (folder / "sock").string();
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  struct Case {
    std::string log;
    std::string words;
    test::ChildProgram::Options options{};
  };
  const Case cases[] = {
      {(folder / "fifo").string(), ": cannot open the log: a FIFO, not a regular file"},
      {"/dev/null", ": cannot open the log: a device (a terminal, a port), not a regular file"},
      {device->SlavePath(), ": cannot open the log: a device (a terminal, a port), not a regular file"},
      {(folder / "dir").string(), ": cannot open the log: a directory, not a regular file"},
      {socket_path, ": cannot open the log: a socket, not a regular file"},
      {"/dev/stdout", ": cannot open the log: a FIFO, not a regular file"},  // the test's pipe
      {"/dev/stdout", ": cannot open the log: the program's standard output", {.stdout_file = folder / "out.txt"}},
      {"", "--log wants a FILE, not an empty name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log + " " + c.options.stdout_file.string());
    const Finished run = Flash({"-m", "-p", "COM1", "--log", c.log, "image.fmw"}, c.options);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
  }
  ::close(listener);
  EXPECT_TRUE(device->Chunks().empty()) << "no port touched";
}

// Another program that holds the log's lock holds a record back 5 s at most (then 5: the record
// is missing), and a stop request ends the wait at once.
TEST_F(LogTarget, ALockHeldElsewhereIsWaitedForWithinBounds) {
  const fs::path log = folder / "log.jsonl";
  const test::HoldingChild locker([&] {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    return fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 0 : 1;
  });
  ASSERT_TRUE(locker.holding());
  test::SimPort& device = Device(1);
  const Finished run = Flash({"-m", "-p", "COM1", "--log", log.string(), "image.fmw"});
  EXPECT_EQ(run.exit_code, 5);
  EXPECT_NE(run.err.find("a record could not be written: another program held the log's lock for too long"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(Received(device));

  test::SimPort& second = Device(2);
  auto program = Start({"-m", "-p", "COM2", "--log", log.string(), "image.fmw"}, {.stderr_file = folder / "e.txt"});
  ASSERT_TRUE(second->WaitUntil([&](const sim::SimDevice& d) { return d.AcceptedImage() == image; }, 20s));
  const Clock::time_point stop = Clock::now();
  program->Signal(SIGTERM);
  EXPECT_EQ(program->Wait(3s), 143);
  std::printf("ended %.0f ms after SIGTERM while the log was locked\n",
              std::chrono::duration<double, std::milli>(Clock::now() - stop).count());
  EXPECT_EQ(Contents(log), "");
}

// A full disk lets part of a record through: it is cut off again, so that every line stays a
// record; a last line left without its end gets one before the next record.
TEST_F(LogTarget, AFullDiskNeverTearsARecord) {
  // A 64 KiB file system of its own, in a mount namespace of its own (root only).
  const fs::path script = folder.Write(
      "full.sh",
      "mkdir -p full && mount -t tmpfs -o size=64k vobisk-full full || exit 1\n"
      "printf '{\"torn\": ' > full/log.jsonl\n"  // a crash's last line, without its end
      "\"$1\" -m -p COM1 --log full/log.jsonl image.fmw >/dev/null 2>&1; echo first $?\n"
      "dd if=/dev/zero of=full/filler bs=1k 2>/dev/null || true\n"
      "for i in $(seq 20); do \"$1\" -m -p COM1 --log full/log.jsonl image.fmw >/dev/null 2>&1 || echo full $?; done\n"
      "rm full/filler\n"
      "\"$1\" -m -p COM1 --log full/log.jsonl image.fmw >/dev/null 2>&1; echo last $?\n"
      "cat full/log.jsonl > log.jsonl\n");
  if (test::RunInChild(test::Privilege::kAsIs, [] { return ::unshare(CLONE_NEWNS) == 0 ? 0 : 1; }) != 0)
    GTEST_SKIP() << "no mount namespace here (root only)";
  Device(1);
  test::ChildProgram shell(
      {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", script.string(), VOBISK_FLASH_PROGRAM},
      {.dir = folder.path(), .stderr_file = folder / "shell.err"});
  const std::vector<std::string> said = Lines(shell.ReadAll(120s));
  EXPECT_EQ(shell.Wait(10s), 0) << Contents(folder / "shell.err");
  ASSERT_GE(said.size(), 3u);
  EXPECT_EQ(said.front(), "first 0");
  EXPECT_EQ(said.back(), "last 0");
  const long full = std::count(said.begin(), said.end(), std::string("full 5"));
  EXPECT_GT(full, 0) << "the disk filled";
  EXPECT_EQ(said.size(), static_cast<std::size_t>(full) + 2) << "no other way of ending";

  std::vector<std::string> lines = Lines(Contents(folder / "log.jsonl"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "{\"torn\": ") << "the torn line stays a line of its own";
  lines.erase(lines.begin());
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(22 - full)) << "a record for every run that said 0";
  for (const std::string& line : lines) EXPECT_TRUE(Json::parse(line, nullptr, false).is_object()) << line;
}

// Each record goes to the file that the log's name means at that moment: moved away and made
// anew (logrotate's create), or cut short in place (copytruncate).
TEST_F(LogTarget, ARotatedLogIsFollowed) {
  const fs::path log = folder / "log.jsonl";
  auto watch = Start({"--watch", "-m", "--settle", "0", "--json", "--log", log.string(), "image.fmw"},
                     {.stderr_file = folder / "err.txt"});
  ASSERT_NE(watch->ReadLine(20s).find("\"watching\""), std::string::npos);
  const auto result = [&](int com) {
    Device(com);
    for (std::string line = watch->ReadLine(20s); !line.empty(); line = watch->ReadLine(20s))
      if (line.find("\"event\":\"result\"") != std::string::npos) return;
    ADD_FAILURE() << "no result for COM" << com;
  };
  result(1);
  fs::rename(log, folder / "log.jsonl.1");
  std::ofstream{log};
  result(2);
  fs::copy_file(log, folder / "log.jsonl.2");
  fs::resize_file(log, 0);
  result(3);
  EXPECT_EQ(watch->Stop(SIGTERM), 143);
  const auto ports = [&](const fs::path& file) {
    std::vector<std::string> names;
    for (const Json& record : Records(file)) names.push_back(record["port"]);
    return names;
  };
  EXPECT_EQ(ports(folder / "log.jsonl.1"), std::vector<std::string>{"COM1"});
  EXPECT_EQ(ports(folder / "log.jsonl.2"), std::vector<std::string>{"COM2"});
  EXPECT_EQ(ports(log), std::vector<std::string>{"COM3"}) << "from the start of the file cut short";
}

}  // namespace
}  // namespace vobisk
