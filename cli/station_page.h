#pragma once

#include <memory>
#include <string>

#include "cli/event_log.h"
#include "station/station_snapshot.h"

namespace vobisk::cli {

// --http [HOST:]PORT: the station's page, served by the program itself on threads of its own (a
// bounded pool; a viewer that stalls or falls behind is dropped, never waited for), read-only:
//   /                 the page (its script and style at /station.js and /station.css; nothing
//                     from elsewhere);
//   /events           Server-Sent Events: the run's JSON events as --json gives them, each with an
//                     id, and the snapshot of every slot first and after each change; a viewer
//                     that comes back with Last-Event-ID gets what it missed, while the backlog
//                     holds it, else a fresh snapshot;
//   /api/state        the snapshot;
//   /api/records?limit=N  the last N records (the log's schema).
// HOST is 127.0.0.1 unless given (0.0.0.0 for every address of the machine).
class StationPage {
 public:
  virtual ~StationPage() = default;
  // Where it is served: "http://127.0.0.1:8080/".
  virtual std::string Url() const = 0;
};

// Starts serving; none, with why, when it cannot (the address is taken or malformed, or the
// platform has no page).
std::unique_ptr<StationPage> ServeStationPage(const std::string& address, const StationSnapshot& snapshot,
                                              EventLog& events, std::string& problem);

}  // namespace vobisk::cli
