// The station's page on Linux: cpp-httplib (Debian's libcpp-httplib) on a pool of its own.
#include <httplib.h>

#include <sys/resource.h>
#include <sys/socket.h>

#include <charconv>
#include <random>
#include <thread>

#include "cli/station_page.h"
#include "generated/page/station_page_files.h"
#include "station/json_line.h"

namespace vobisk::cli {

namespace {

using namespace std::chrono_literals;

// Viewers at once: each open event stream holds a worker; the rest answer the pages and the API.
constexpr std::size_t kWorkers = 64;
// A viewer that takes nothing for this long, or a request that says nothing, is dropped.
constexpr auto kStall = 2s;
// A connection that opens and sends nothing (also between a browser's requests) is closed after
// this many seconds: a thousand such connections keep the workers from others for 1000 / 64 s.
constexpr int kIdleSeconds = 1;
// Connections the system holds for the page before it takes them.
constexpr int kBacklog = 1024;
// How often a quiet event stream says it is still there (and finds a viewer that has gone).
constexpr auto kHeartbeat = 1s;
// The snapshot after a change is sent at most this often to a viewer.
constexpr auto kSnapshotEvery = 250ms;

struct Address {
  std::string host = "127.0.0.1";
  int port = 0;
};

std::optional<Address> ParseAddress(const std::string& text, std::string& problem) {
  Address address;
  std::string port = text;
  if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
    address.host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (address.host.size() > 2 && address.host.front() == '[' && address.host.back() == ']')
      address.host = address.host.substr(1, address.host.size() - 2);
  }
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), address.port);
  if (address.host.empty() || error != std::errc() || end != port.data() + port.size() || address.port < 0 ||
      address.port > 65535) {
    problem = "the page's address is [HOST:]PORT, such as 8080 or 0.0.0.0:8080";
    return std::nullopt;
  }
  return address;
}

// Viewers, and connections opened and left idle, each hold a descriptor until dropped: the soft
// limit (1024, kept for select(), which neither the library nor the ports use) is raised towards
// the hard one, so that a thousand of them leave the ports the descriptors they need to open.
constexpr rlim_t kDescriptors = 65536;

void RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= kDescriptors) return;
  limit.rlim_cur = std::min<rlim_t>(kDescriptors, limit.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &limit);  // the old limit stands where it cannot be raised
}

// The events' ids are "RUN-N": a viewer coming back from another run of the program starts afresh.
std::string RunId() {
  std::random_device random;
  char text[17];
  std::snprintf(text, sizeof text, "%08x%08x", random(), random());
  return text;
}

class LinuxStationPage final : public StationPage {
 public:
  LinuxStationPage(const StationSnapshot& snapshot, EventLog& events) : snapshot_(snapshot), events_(events) {}
  ~LinuxStationPage() override {
    stopping_ = true;
    events_.Close();  // the viewers' streams end now, not at their next heartbeat
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  bool Start(const Address& address, std::string& problem) {
    RaiseDescriptorLimit();
    server_.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    server_.set_read_timeout(kStall);
    server_.set_write_timeout(kStall);
    server_.set_keep_alive_timeout(kIdleSeconds);
    server_.set_payload_max_length(4096);
    Routes();
    server_.set_socket_options([this](int socket) {
      const int on = 1;
      ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      listening_ = socket;
    });
    const int port = address.port == 0 ? server_.bind_to_any_port(address.host)
                                       : (server_.bind_to_port(address.host, address.port) ? address.port : -1);
    if (port <= 0) {
      problem = "cannot serve the page at " + address.host + ":" + std::to_string(address.port) +
                " (the address is taken, or not one of this machine's)";
      return false;
    }
    // The library listens with a backlog of 5: viewers coming back together (a restarted station's
    // tablets) would lose connections and wait a second each. Listening again sets a longer one.
    if (listening_ >= 0) ::listen(listening_, kBacklog);
    const std::string host = address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
    url_ = "http://" + host + ":" + std::to_string(port) + "/";
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    return true;
  }

  std::string Url() const override { return url_; }

 private:
  void Routes() {
    const auto file = [this](const char* path, std::string_view content, const char* type) {
      server_.Get(path, [content, type](const httplib::Request&, httplib::Response& response) {
        response.set_content(content.data(), content.size(), type);
        response.set_header("Cache-Control", "no-cache");
      });
    };
    file("/", page::kStationHtml, "text/html; charset=utf-8");
    file("/station.js", page::kStationJs, "text/javascript; charset=utf-8");
    file("/station.css", page::kStationCss, "text/css; charset=utf-8");
    server_.Get("/api/state", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(JsonLine(snapshot_.Snapshot()), "application/json");
    });
    server_.Get("/api/records", [this](const httplib::Request& request, httplib::Response& response) {
      std::size_t limit = 50;
      if (request.has_param("limit")) {
        const std::string text = request.get_param_value("limit");
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), limit);
        if (error != std::errc() || end != text.data() + text.size() || limit == 0) {
          response.status = 400;
          response.set_content("limit is a number from 1 up\n", "text/plain");
          return;
        }
      }
      response.set_content(JsonLine(snapshot_.Records(std::min(limit, StationSnapshot::kRecordsKept))),
                           "application/json");
    });
    server_.Get("/events",
                [this](const httplib::Request& request, httplib::Response& response) { Events(request, response); });
    // Read-only: any other method on the page's paths is refused, and named as such.
    for (const char* path : {"/", "/station.js", "/station.css", "/api/state", "/api/records", "/events"}) {
      const auto refuse = [](const httplib::Request&, httplib::Response& response) {
        response.status = 405;
        response.set_header("Allow", "GET, HEAD");
      };
      server_.Post(path, refuse);
      server_.Put(path, refuse);
      server_.Delete(path, refuse);
      server_.Patch(path, refuse);
    }
    server_.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                 {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"},
                                 {"Referrer-Policy", "no-referrer"}});
  }

  // One viewer's stream, on its worker: it reads the backlog at its own pace and writes to its own
  // socket; nothing of the station waits for it.
  void Events(const httplib::Request& request, httplib::Response& response) {
    std::optional<std::uint64_t> resume;
    const std::string last = request.get_header_value("Last-Event-ID");
    if (last.rfind(run_ + "-", 0) == 0) {
      std::uint64_t id = 0;
      const char* begin = last.data() + run_.size() + 1;
      const auto [end, error] = std::from_chars(begin, last.data() + last.size(), id);
      if (error == std::errc() && end == last.data() + last.size() && id <= events_.Last()) resume = id;
    }
    response.set_header("Cache-Control", "no-cache");
    response.set_header("X-Accel-Buffering", "no");
    response.set_chunked_content_provider("text/event-stream", [this, resume, cursor = std::uint64_t{0},
                                                                started = false, snapshot_due = false,
                                                                last_snapshot = std::chrono::steady_clock::time_point{},
                                                                last_pending = std::optional<std::size_t>{}](
                                                                   std::size_t, httplib::DataSink& sink) mutable {
      const auto write = [&](const std::string& text) { return sink.write(text.data(), text.size()); };
      const auto snapshot = [&] {
        last_snapshot = std::chrono::steady_clock::now();
        snapshot_due = false;
        last_pending = snapshot_.Pending();
        return write("id: " + run_ + "-" + std::to_string(cursor) + "\ndata: " + JsonLine(snapshot_.Snapshot()) + "\n");
      };
      // Closing: a stream ends once it has said everything, the run's "end" last.
      if (stopping_ && started && cursor >= events_.Last()) return false;
      if (!started) {
        started = true;
        if (!write("retry: 1000\n\n")) return false;
        if (resume) {
          cursor = *resume;
        } else {
          cursor = events_.Last();
          return snapshot();
        }
      }
      // A snapshot that waits for its turn is sent once its turn comes, events or none.
      const auto since_snapshot = std::chrono::steady_clock::now() - last_snapshot;
      const auto wait = snapshot_due ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::max(kSnapshotEvery - since_snapshot, decltype(since_snapshot)(0)))
                                     : std::chrono::duration_cast<std::chrono::milliseconds>(kHeartbeat);
      bool missed = false;
      const std::vector<EventLog::Event> events = events_.After(cursor, wait, missed);
      if (missed) {
        // Fallen behind what the backlog holds (or come back too late): a fresh start.
        cursor = events_.Last();
        return snapshot();
      }
      // Records that reach the server change no slot: a quiet stream says so when they do.
      if (events.empty()) return snapshot_due || snapshot_.Pending() != last_pending ? snapshot() : write(":\n\n");
      for (const EventLog::Event& event : events) {
        cursor = event.id;
        if (!write("id: " + run_ + "-" + std::to_string(event.id) + "\ndata: " + event.json + "\n\n")) return false;
        snapshot_due = snapshot_due || event.json.find(R"("event":"progress")") == std::string::npos;
      }
      if (snapshot_due && std::chrono::steady_clock::now() - last_snapshot >= kSnapshotEvery) return snapshot();
      return true;
    });
  }

  const StationSnapshot& snapshot_;
  EventLog& events_;
  const std::string run_ = RunId();
  httplib::Server server_;
  std::thread thread_;
  std::string url_;
  std::atomic<bool> stopping_{false};
  int listening_ = -1;
};

}  // namespace

std::unique_ptr<StationPage> ServeStationPage(const std::string& address, const StationSnapshot& snapshot,
                                              EventLog& events, std::string& problem) {
  const std::optional<Address> parsed = ParseAddress(address, problem);
  if (!parsed) return nullptr;
  auto page = std::make_unique<LinuxStationPage>(snapshot, events);
  if (!page->Start(*parsed, problem)) return nullptr;
  return page;
}

}  // namespace vobisk::cli
