#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "serial/interrupt.h"

namespace vobisk {

// A connection to a PostgreSQL server through Debian's libpq, used without ever blocking for
// long: connecting and every statement wait on the socket for `limit` at most and end at once
// when the stop comes; a server that stalls costs a broken connection, never a hung program.
// Keepalives and a TCP user time-out find a server that went away under an idle connection.
// libpq's messages are put into words in one place (Problem).
class PostgresConnection {
 public:
  using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;
  using Parameters = std::vector<std::optional<std::string>>;

  // Connects to the server the URI names (its own connect_timeout and other parameters win over
  // ours); none, with why, when it cannot within `limit`.
  static std::unique_ptr<PostgresConnection> Connect(const std::string& uri, const Interrupt& stop,
                                                     std::chrono::milliseconds limit, std::string& problem);
  ~PostgresConnection();
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  // Runs one statement with text parameters (none for NULL), waiting `limit` at most; its last
  // result when it succeeded, none with why when not (the connection is then broken for good).
  std::optional<Result> Exec(const std::string& sql, const Parameters& parameters, std::chrono::milliseconds limit,
                             std::string& problem);
  // The same, row by row: each row's result to `row` (which may say stop by returning false).
  bool Rows(const std::string& sql, const Parameters& parameters, std::chrono::milliseconds limit,
            const std::function<bool(const PGresult*)>& row, std::string& problem);

  // Whether the connection is still good.
  bool Good() const;

 private:
  PostgresConnection(PGconn* connection, const Interrupt& stop);
  // Waits until the socket can be read (or written), the deadline passes or the stop comes.
  bool WaitSocket(bool write, std::chrono::steady_clock::time_point deadline, std::string& problem);
  bool Send(const std::string& sql, const Parameters& parameters, bool single_rows,
            std::chrono::steady_clock::time_point deadline, std::string& problem);
  // Reads the statement's results as they come, each to `each`; false, with why, on an error.
  bool Collect(std::chrono::steady_clock::time_point deadline, const std::function<void(Result)>& each,
               std::string& problem);
  std::string Problem(const PGresult* result = nullptr) const;
  void Break();

  PGconn* connection_;
  const Interrupt& stop_;
  bool broken_ = false;
};

}  // namespace vobisk
