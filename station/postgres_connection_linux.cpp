/*
 * Drives a PostgreSQL connection through libpq's non-blocking interface. Connect starts the
 * connection and steps PQconnectPoll, while Send, Collect, Exec and Rows issue one statement,
 * flush it and read its results. Every wait goes through WaitSocket, which polls the libpq socket
 * together with the interrupt's wait handle against one deadline per call. Any transport failure
 * calls Break, after which Good is false and Send refuses further statements. Error text comes
 * from Problem, cut to its first line by FirstLine.
 */
#include <poll.h>

#include <cerrno>

#include "station/postgres_connection.h"

namespace vobisk {

namespace {

using Clock = std::chrono::steady_clock;

// The first line of a libpq message, without its end.
std::string FirstLine(const char* message) {
  std::string text = message != nullptr ? message : "";
  // "ERROR:  x\nDETAIL: y" becomes "ERROR:  x"; a null or empty message gets a fixed text, so
  // problem is never left empty.
  const std::size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
  return text.empty() ? "the server broke off the connection" : text;
}

}  // namespace

std::unique_ptr<PostgresConnection> PostgresConnection::Connect(const std::string& uri, const Interrupt& stop,
                                                                std::chrono::milliseconds limit, std::string& problem) {
  // Ours first: what the URI gives overrides them.
  const char* keys[] = {"connect_timeout",
                        "application_name",
                        "keepalives",
                        "keepalives_idle",
                        "keepalives_interval",
                        "keepalives_count",
                        "tcp_user_timeout",
                        "dbname",
                        nullptr};
  // keepalives start after 5 idle seconds and probe every 2 seconds, three times; tcp_user_timeout
  // is in milliseconds, so 10000 is ten seconds.
  const char* values[] = {"10", "vobisk-flash", "1", "5", "2", "3", "10000", uri.c_str(), nullptr};
  // The final 1 expands dbname, so libpq parses the URI and its parameters replace the defaults
  // above; a connect_timeout in the URI wins over 10.
  PGconn* connection = PQconnectStartParams(keys, values, 1);
  if (connection == nullptr) {
    problem = "out of memory";
    return nullptr;
  }
  // Owned at once so PQfinish runs on every early return, including the failures below.
  std::unique_ptr<PostgresConnection> opened(new PostgresConnection(connection, stop));
  if (PQstatus(connection) == CONNECTION_BAD) {
    problem = opened->Problem();
    return nullptr;
  }
  const Clock::time_point deadline = Clock::now() + limit;
  // Starts as writing, since the first step after PQconnectStartParams waits for the socket to
  // become writable.
  for (PostgresPollingStatusType status = PGRES_POLLING_WRITING;;) {
    if (status == PGRES_POLLING_OK) break;
    if (status == PGRES_POLLING_FAILED) {
      problem = opened->Problem();
      return nullptr;
    }
    // One deadline covers the whole handshake, so each round gets only what is left of limit.
    if (!opened->WaitSocket(status == PGRES_POLLING_WRITING, deadline, problem)) return nullptr;
    status = PQconnectPoll(connection);
  }
  // From here on sends do not block, which is why Send flushes in a loop.
  if (PQsetnonblocking(connection, 1) != 0) {
    problem = opened->Problem();
    return nullptr;
  }
  return opened;
}

PostgresConnection::PostgresConnection(PGconn* connection, const Interrupt& stop)
    : connection_(connection), stop_(stop) {}

PostgresConnection::~PostgresConnection() { PQfinish(connection_); }

// broken_ is never cleared, so one failure ends the connection even while libpq still reports OK.
bool PostgresConnection::Good() const { return !broken_ && PQstatus(connection_) == CONNECTION_OK; }

void PostgresConnection::Break() { broken_ = true; }

std::string PostgresConnection::Problem(const PGresult* result) const {
  if (result != nullptr) {
    const char* message = PQresultErrorMessage(result);
    // A result's own message is preferred; an empty one falls back to the connection's message.
    if (message != nullptr && *message != '\0') return FirstLine(message);
  }
  return FirstLine(PQerrorMessage(connection_));
}

bool PostgresConnection::WaitSocket(bool write, Clock::time_point deadline, std::string& problem) {
  const int socket = PQsocket(connection_);
  if (socket < 0) {
    problem = Problem();
    return false;
  }
  for (;;) {
    if (stop_.Triggered()) {
      problem = "stopped";
      return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      problem = "the server did not answer in time";
      return false;
    }
    // The second entry watches the interrupt handle, so a stop wakes poll at once and the next
    // turn sees Triggered.
    pollfd waits[2] = {{socket, static_cast<short>(write ? POLLOUT : POLLIN), 0},
                       {static_cast<int>(stop_.WaitHandle()), POLLIN, 0}};
    const int ready = ::poll(waits, 2, static_cast<int>(left));
    // EINTR only restarts the wait, with the remaining time worked out again.
    if (ready < 0 && errno != EINTR) {
      problem = "cannot wait for the server";
      return false;
    }
    // Only the database socket ends the wait; a wake from the stop handle or a time-out loops back
    // to the checks above.
    if (ready > 0 && waits[0].revents != 0) return true;
  }
}

bool PostgresConnection::Send(const std::string& sql, const Parameters& parameters, bool single_rows,
                              Clock::time_point deadline, std::string& problem) {
  if (!Good()) {
    problem = "the connection to the server was lost";
    return false;
  }
  std::vector<const char*> values;
  for (const std::optional<std::string>& parameter : parameters)
    values.push_back(parameter ? parameter->c_str() : nullptr);
  // Without parameters the simple protocol, which also takes several statements at once.
  const int sent = values.empty() ? PQsendQuery(connection_, sql.c_str())
                                  : PQsendQueryParams(connection_, sql.c_str(), static_cast<int>(values.size()),
                                                      nullptr, values.data(), nullptr, nullptr, 0);
  if (sent != 1) {
    problem = Problem();
    Break();
    return false;
  }
  // Single-row mode has to be set right after sending and before any result is read.
  if (single_rows) PQsetSingleRowMode(connection_);
  // A large statement may take more than one write.
  for (int left = PQflush(connection_); left != 0; left = PQflush(connection_)) {
    if (left < 0 || !WaitSocket(true, deadline, problem)) {
      if (left < 0) problem = Problem();
      Break();
      return false;
    }
  }
  return true;
}

bool PostgresConnection::Collect(Clock::time_point deadline, const std::function<void(Result)>& each,
                                 std::string& problem) {
  bool good = true;
  for (;;) {
    // Each turn reads what has arrived and hands over every complete result; a null from
    // PQgetResult means the statement is done, and only a busy connection waits for more.
    if (PQconsumeInput(connection_) != 1) {
      problem = Problem();
      Break();
      return false;
    }
    while (PQisBusy(connection_) == 0) {
      PGresult* result = PQgetResult(connection_);
      if (result == nullptr) return good;
      const ExecStatusType status = PQresultStatus(result);
      if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE || status == PGRES_NONFATAL_ERROR) {
        // Only the first error's text is kept, but later results are still drained so the
        // connection is ready for the next statement.
        if (good) problem = Problem(result);
        good = false;
      }
      each(Result(result, &PQclear));
    }
    if (!WaitSocket(false, deadline, problem)) {
      Break();
      return false;
    }
  }
}

std::optional<PostgresConnection::Result> PostgresConnection::Exec(const std::string& sql, const Parameters& parameters,
                                                                   std::chrono::milliseconds limit,
                                                                   std::string& problem) {
  const Clock::time_point deadline = Clock::now() + limit;
  if (!Send(sql, parameters, false, deadline, problem)) return std::nullopt;
  std::optional<Result> last;
  if (!Collect(
          deadline, [&](Result result) { last = std::move(result); }, problem))
    return std::nullopt;
  return last;
}

bool PostgresConnection::Rows(const std::string& sql, const Parameters& parameters, std::chrono::milliseconds limit,
                              const std::function<bool(const PGresult*)>& row, std::string& problem) {
  const Clock::time_point deadline = Clock::now() + limit;
  if (!Send(sql, parameters, true, deadline, problem)) return false;
  // Turns false for good once row returns false.
  bool wanted = true;
  return Collect(
      deadline,
      [&](Result result) {
        // Rows after the reader said stop are read and let go: the statement runs to its end.
        if (wanted && PQresultStatus(result.get()) == PGRES_SINGLE_TUPLE) wanted = row(result.get());
      },
      problem);
}

}  // namespace vobisk
