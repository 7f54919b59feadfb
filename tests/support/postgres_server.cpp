/*
 * Builds, runs and removes a private PostgreSQL cluster through the installed server programs,
 * each run as a child process by Run. The constructor finds the binaries and makes a temporary
 * folder, which it gives to the postgres user when running as root. It then runs initdb, picks a
 * port, starts the server and creates the database. A step that fails leaves problem_ set and the
 * server not running. Query and Exec open a fresh libpq connection to Uri on each call.
 */
#include "tests/support/postgres_server.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/child_process.h"
#include "tests/support/ser2net_server.h"

namespace vobisk::test {

namespace {

std::filesystem::path PostgresBin() {
  std::error_code error;
  std::filesystem::path found;
  // Each version folder with an initdb replaces the one before, so with several installed the last
  // met in directory order wins; a missing parent folder only sets error and gives an empty path.
  for (const auto& version : std::filesystem::directory_iterator("/usr/lib/postgresql", error))
    if (std::filesystem::exists(version.path() / "bin" / "initdb")) found = version.path() / "bin";
  return found;
}

}  // namespace

PostgresServer::PostgresServer(bool durable) : bin_(PostgresBin()), durable_(durable) {
  if (bin_.empty()) {
    problem_ = "no PostgreSQL server (scripts/deps.sh installs postgresql)";
    return;
  }
  char name[] = "/tmp/vobisk-pg-XXXXXX";
  if (::mkdtemp(name) == nullptr) {
    problem_ = "no folder for the cluster";
    return;
  }
  dir_ = name;
  // The server will not run as root, so in that case every command goes through runuser as
  // postgres and the folder is handed to that user.
  as_postgres_ = ::geteuid() == 0;
  if (as_postgres_) {
    const passwd* user = ::getpwnam("postgres");
    if (user == nullptr || ::chown(name, user->pw_uid, user->pw_gid) != 0) {
      problem_ = "no user postgres to run the server";
      return;
    }
  }
  if (!Run({(bin_ / "initdb").string(), "-D", (dir_ / "data").string(), "-A", "trust", "-U", "vobisk", "-E", "UTF8",
            "--no-sync", "--no-instructions"})) {
    problem_ = "initdb failed";
    return;
  }
  // Free only at the moment of the check; another process could take it before the server binds.
  port_ = FreeTcpPort();
  if (Start()) Exec("CREATE DATABASE vobisk", "postgres");
}

PostgresServer::~PostgresServer() {
  // An immediate stop is enough here, since the whole folder is removed next.
  if (running_) Stop(true);
  if (!dir_.empty()) {
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
  }
}

bool PostgresServer::Run(const std::vector<std::string>& args) {
  std::vector<std::string> command;
  if (as_postgres_) command = {"/usr/sbin/runuser", "-u", "postgres", "--"};
  command.insert(command.end(), args.begin(), args.end());
  ChildProgram::Options options;
  options.stdout_file = dir_ / "commands.log";
  options.stderr_file = dir_ / "commands.err";
  ChildProgram program(command, options);
  // A timeout makes Wait return -1, so it counts as a failure like any nonzero exit.
  return program.Wait(std::chrono::seconds(60)) == 0;
}

bool PostgresServer::Start() {
  // fsync off: the tests' records need no power-cut safety on the server, only speed.
  const std::string settings = "-p " + std::to_string(port_) + " -k " + dir_.string() +
                               " -c listen_addresses=127.0.0.1" +
                               (durable_ ? "" : " -c fsync=off -c full_page_writes=off");
  running_ = Run({(bin_ / "pg_ctl").string(), "-D", (dir_ / "data").string(), "-l", (dir_ / "server.log").string(),
                  "-o", settings, "-w", "-t", "60", "start"});
  if (!running_) problem_ = "the server did not start (" + (dir_ / "server.log").string() + ")";
  return running_;
}

bool PostgresServer::Stop(bool crash) {
  const bool stopped = Run({(bin_ / "pg_ctl").string(), "-D", (dir_ / "data").string(), "-m",
                            crash ? "immediate" : "fast", "-w", "-t", "60", "stop"});
  // A failed stop leaves running_ as it was, so the destructor still tries to stop the server.
  running_ = running_ && !stopped;
  return stopped;
}

std::string PostgresServer::Uri(const std::string& database) const {
  return "postgresql://vobisk@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

std::vector<std::string> PostgresServer::Query(const std::string& sql, const std::string& database) const {
  std::vector<std::string> rows;
  PGconn* connection = PQconnectdb((Uri(database) + "?connect_timeout=10").c_str());
  PGresult* result = PQexec(connection, sql.c_str());
  const ExecStatusType status = PQresultStatus(result);
  // A connection that could not be made also ends up here, and libpq's message for it is the one
  // reported.
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
    ADD_FAILURE() << sql << ": " << PQerrorMessage(connection);
  } else {
    for (int row = 0; row < PQntuples(result); ++row) {
      std::string line;
      for (int column = 0; column < PQnfields(result); ++column)
        line += (column ? "|" : "") + std::string(PQgetvalue(result, row, column));
      rows.push_back(line);
    }
  }
  PQclear(result);
  PQfinish(connection);
  return rows;
}

bool PostgresServer::Exec(const std::string& sql, const std::string& database) const {
  PGconn* connection = PQconnectdb((Uri(database) + "?connect_timeout=10").c_str());
  PGresult* result = PQexec(connection, sql.c_str());
  const bool good = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
  if (!good) ADD_FAILURE() << sql << ": " << PQerrorMessage(connection);
  PQclear(result);
  PQfinish(connection);
  return good;
}

}  // namespace vobisk::test
