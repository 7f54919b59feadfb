#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vobisk::test {

// A throwaway PostgreSQL cluster of the test's own (Debian's postgresql): initdb in a fresh
// folder, the server on a free TCP port of 127.0.0.1 with its socket in that folder, run as the
// user postgres when the tests run as root (the server refuses root) and as the test's user
// otherwise; trust authentication, the role and database "vobisk". Stopped and removed with the
// object; it can be stopped and started again in between (an outage).
class PostgresServer {
 public:
  // `durable`: fsync on, as a real server runs (for benchmarks); the tests' servers do without.
  explicit PostgresServer(bool durable = false);
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // Whether it was made and runs; why not.
  bool running() const { return running_; }
  const std::string& problem() const { return problem_; }

  bool Start();
  // A fast shutdown (connections are ended), or with `crash` an immediate one.
  bool Stop(bool crash = false);

  // postgresql://vobisk@127.0.0.1:PORT/DATABASE
  std::string Uri(const std::string& database = "vobisk") const;
  int port() const { return port_; }

  // Runs SQL (as the superuser) and gives each row's columns joined by '|'; a failure fails the test.
  std::vector<std::string> Query(const std::string& sql, const std::string& database = "vobisk") const;
  bool Exec(const std::string& sql, const std::string& database = "vobisk") const;

 private:
  bool Run(const std::vector<std::string>& args);

  std::filesystem::path dir_;
  std::filesystem::path bin_;
  int port_ = 0;
  bool as_postgres_ = false;
  bool durable_ = false;
  bool running_ = false;
  std::string problem_;
};

}  // namespace vobisk::test
