#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "serial/clock.h"
#include "station/device_record.h"
#include "station/json_line.h"
#include "station/run_events.h"

namespace vobisk {

// What a station looks like at a moment, for a page or a service that shows it: a tile per slot
// (its port, the USB serial where known, what happens there), the image, the counters, the last
// records. It hears the run as a reporter does; any thread may ask for the snapshot.
class StationSnapshot final : public WatchReporter {
 public:
  // How many records it keeps (the page shows the last 50; /api/records gives up to this many).
  static constexpr std::size_t kRecordsKept = 1000;
  // How many boards it remembers for the yields; one seen again after this many others counts as new.
  static constexpr std::size_t kBoardsRemembered = 100000;

  StationSnapshot(RecordedImage image, std::string host, const Clock& clock = SteadyClock());

  // The snapshot as JSON: {"event":"snapshot", "image", "started", "running", "counters",
  // "slots", "records" (the last `records` of them, oldest first)}. The counters: results
  // passed and failed; boards (a board is its USB adapter's serial; without one, each
  // appearance); the yield, boards that passed at last over boards; the first-pass yield,
  // boards whose first attempt passed over boards.
  Json Snapshot(std::size_t records = 50) const;
  // The last `limit` records, oldest first, as the log writes them.
  Json Records(std::size_t limit) const;
  // Where the count of records still waiting for the log's server comes from (the snapshot's
  // "records_pending", null without one), and that count now.
  void SetPendingSource(std::function<std::optional<std::size_t>()> source);
  std::optional<std::size_t> Pending() const;

  void Begin(const RunInfo& run) override;
  void StageChanged(std::size_t slot, Stage stage) override;
  void Acknowledged(std::size_t slot, std::size_t bytes) override;
  void Rejected(std::size_t slot, const PacketProgress& packet, std::uint8_t answer) override;
  void PortFinished(std::size_t slot, const PortReport& report) override;
  void Tick() override {}
  void Finish(const RunEnd& end) override;
  void Watching(const std::string& method) override;
  void Present(const PortLabel& port) override;
  void Appeared(std::size_t slot, const PortLabel& port, const std::optional<UsbDetails>& usb) override;
  void Ignored(const PortLabel&, const std::string&) override {}
  void Settling(std::size_t slot, const std::string& why) override;
  void Flashing(std::size_t slot) override;
  void Gone(const PortLabel& port) override;

 private:
  // A port's tile: the board on it now, or the last one.
  struct Tile {
    std::string port;
    std::string device;
    std::string serial;  // the USB adapter's, empty where there is none
    std::string state;   // waiting, settling, flashing, passed, failed, removed
    std::string reason;  // why it waits, or why it failed
    std::size_t acknowledged = 0;
    Clock::time_point upload_start{};
    std::optional<UsbDetails> usb;
    std::string board;  // whose first attempt counts for the first-pass yield
  };

  Tile& TileOf(const PortLabel& port);
  Tile* SlotTile(std::size_t slot);

  const RecordedImage image_;
  const std::string host_;
  const Clock& clock_;
  const std::chrono::system_clock::time_point started_ = std::chrono::system_clock::now();
  mutable std::mutex mutex_;
  std::size_t image_bytes_ = 0;
  std::string method_;
  bool running_ = true;
  std::vector<Tile> tiles_;                        // in the order the ports were first seen
  std::map<std::string, std::size_t> tile_of_;     // port name -> its tile
  std::map<std::size_t, std::size_t> slot_tiles_;  // slot -> its tile
  std::size_t next_board_ = 0;
  struct Board {
    bool first_passed = false;
    bool passed = false;
  };
  void Count(const std::string& board, bool passed);

  int passed_ = 0, failed_ = 0;
  std::map<std::string, Board> boards_;  // the boards remembered, and how they did
  std::deque<std::string> board_order_;  // the oldest is forgotten first
  std::size_t board_count_ = 0, boards_passed_ = 0, boards_first_passed_ = 0;
  std::deque<Json> records_;
  std::function<std::optional<std::size_t>()> pending_;
};

}  // namespace vobisk
