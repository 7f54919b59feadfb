/*
 * Keeps a mutex-guarded picture of a flashing station, built from reporter callbacks. tiles_ holds
 * one tile per port name in first-seen order; tile_of_ maps port names and slot_tiles_ maps the
 * reporter's slot numbers to those tiles. Begin and Appeared bind a slot to a tile, and later slot
 * events update that tile. PortFinished counts results and board yields and keeps the last
 * kRecordsKept records as JSON. Snapshot and Records read this state under the same lock from any
 * thread.
 */
#include "station/station_snapshot.h"

#include "station/result_text.h"

namespace vobisk {

StationSnapshot::StationSnapshot(RecordedImage image, std::string host, const Clock& clock)
    : image_(std::move(image)), host_(std::move(host)), clock_(clock) {}

StationSnapshot::Tile& StationSnapshot::TileOf(const PortLabel& port) {
  // The index stored is tiles_.size() before the push_back, so it becomes the new tile's position;
  // it stays valid because tiles are never removed.
  const auto [it, added] = tile_of_.emplace(port.name, tiles_.size());
  if (added) {
    Tile tile;
    tile.port = port.name;
    tile.device = port.device;
    tiles_.push_back(std::move(tile));
  }
  return tiles_[it->second];
}

StationSnapshot::Tile* StationSnapshot::SlotTile(std::size_t slot) {
  const auto it = slot_tiles_.find(slot);
  // A slot never bound by Begin or Appeared gives null, and the slot events then change nothing.
  return it == slot_tiles_.end() ? nullptr : &tiles_[it->second];
}

void StationSnapshot::Begin(const RunInfo& run) {
  const std::lock_guard lock(mutex_);
  image_bytes_ = run.image_bytes;
  // A run over ports named or chosen: a slot per port, from the start.
  for (std::size_t slot = 0; slot < run.ports.size(); ++slot) {
    Tile& tile = TileOf(run.ports[slot]);
    tile.state = "waiting";
    // next_board_ is shared with appearances, so each run's port gets a board name no other board
    // has, e.g. "run 0", "run 1".
    tile.board = "run " + std::to_string(next_board_++);
    slot_tiles_[slot] = tile_of_[run.ports[slot].name];
  }
}

void StationSnapshot::Watching(const std::string& method) {
  const std::lock_guard lock(mutex_);
  method_ = method;
}

void StationSnapshot::Present(const PortLabel& port) {
  const std::lock_guard lock(mutex_);
  Tile& tile = TileOf(port);
  tile.state = "waiting";
  tile.reason = "there at the start, left alone";
}

void StationSnapshot::Appeared(std::size_t slot, const PortLabel& port, const std::optional<UsbDetails>& usb) {
  const std::lock_guard lock(mutex_);
  Tile& tile = TileOf(port);
  // The whole tile is reset so the previous board's acknowledged bytes, upload start and reason do
  // not carry over to the new one.
  tile = Tile();
  tile.port = port.name;
  tile.device = port.device;
  tile.serial = usb ? usb->serial : std::string();
  tile.state = "waiting";
  tile.usb = usb;
  // The same board when its adapter's serial is the same; without one, every appearance is a board.
  tile.board = !tile.serial.empty() ? "serial " + tile.serial : "appearance " + std::to_string(next_board_++);
  slot_tiles_[slot] = tile_of_[port.name];
}

void StationSnapshot::Settling(std::size_t slot, const std::string& why) {
  const std::lock_guard lock(mutex_);
  if (Tile* tile = SlotTile(slot)) {
    // An empty why means the port opened and the board now settles; otherwise why holds the reason
    // it cannot open yet.
    tile->state = why.empty() ? "settling" : "waiting";
    tile->reason = why;
  }
}

void StationSnapshot::Flashing(std::size_t slot) {
  const std::lock_guard lock(mutex_);
  if (Tile* tile = SlotTile(slot)) {
    tile->state = "flashing";
    tile->reason.clear();
  }
}

void StationSnapshot::StageChanged(std::size_t slot, Stage stage) {
  const std::lock_guard lock(mutex_);
  Tile* tile = SlotTile(slot);
  if (tile == nullptr) return;
  tile->state = "flashing";
  switch (stage) {
    case Stage::kEnteringBootloader: tile->reason = "entering the bootloader"; break;
    case Stage::kWaiting: tile->reason = "waiting for the bootloader"; break;
    case Stage::kUploading:
      tile->reason.clear();
      // Snapshot measures the upload rate from this moment; before it, upload_start stays at its
      // default.
      tile->upload_start = clock_.Now();
      break;
  }
}

void StationSnapshot::Acknowledged(std::size_t slot, std::size_t bytes) {
  const std::lock_guard lock(mutex_);
  if (Tile* tile = SlotTile(slot)) tile->acknowledged = bytes;
}

// A rejected packet leaves the tile as it is.
void StationSnapshot::Rejected(std::size_t, const PacketProgress&, std::uint8_t) {}

void StationSnapshot::PortFinished(std::size_t slot, const PortReport& report) {
  const std::lock_guard lock(mutex_);
  Tile* tile = SlotTile(slot);
  if (tile == nullptr) return;
  const bool passed = report.result.outcome == UploadOutcome::kSuccess;
  tile->state = passed ? "passed" : "failed";
  tile->reason = passed ? "" : DescribeResult(report.result, report.port_problem);
  (passed ? passed_ : failed_) += 1;
  Count(tile->board, passed);
  records_.push_back(RecordJson(MakeRecord(report, tile->usb, image_, host_)));
  // The oldest record is dropped, so at most kRecordsKept are held.
  if (records_.size() > kRecordsKept) records_.pop_front();
}

void StationSnapshot::Count(const std::string& name, bool passed) {
  // The new board starts with first_passed set to this result and passed false; the block below
  // then sets passed. E.g. fail then pass: board_count_ 1, boards_first_passed_ 0, boards_passed_
  // 1.
  const auto [it, first] = boards_.emplace(name, Board{passed, false});
  if (first) {
    ++board_count_;
    boards_first_passed_ += passed;
    board_order_.push_back(name);
    // Forgetting a board erases only its map entry; board_count_ and the yield numerators keep
    // counting it, so the yields cover every board seen.
    if (board_order_.size() > kBoardsRemembered) {
      boards_.erase(board_order_.front());
      board_order_.pop_front();
    }
  }
  if (passed && !it->second.passed) {
    it->second.passed = true;
    ++boards_passed_;
  }
}

void StationSnapshot::Gone(const PortLabel& port) {
  const std::lock_guard lock(mutex_);
  // Gone goes by port, not slot, and a port never seen before gets a tile that shows removed.
  Tile& tile = TileOf(port);
  tile.state = "removed";
  tile.reason.clear();
}

void StationSnapshot::Finish(const RunEnd&) {
  const std::lock_guard lock(mutex_);
  running_ = false;
}

void StationSnapshot::SetPendingSource(std::function<std::optional<std::size_t>()> source) {
  const std::lock_guard lock(mutex_);
  pending_ = std::move(source);
}

std::optional<std::size_t> StationSnapshot::Pending() const {
  // The source is copied under the lock and called after it, so a slow source does not hold
  // mutex_. Snapshot calls Pending before taking the same non-recursive mutex.
  std::function<std::optional<std::size_t>()> source;
  {
    const std::lock_guard lock(mutex_);
    source = pending_;
  }
  return source ? source() : std::nullopt;
}

Json StationSnapshot::Snapshot(std::size_t records) const {
  const std::optional<std::size_t> pending = Pending();
  const std::lock_guard lock(mutex_);
  const Clock::time_point now = clock_.Now();
  Json slots = Json::array();
  for (const Tile& tile : tiles_) {
    Json slot = {{"port", tile.port},     {"device", tile.device}, {"serial", tile.serial}, {"state", tile.state},
                 {"reason", tile.reason}, {"percent", 0},          {"rate_kib_s", 0.0}};
    if (tile.state == "flashing" && image_bytes_ > 0) {
      // Integer division: 300 of 1024 bytes acknowledged gives 29 percent.
      slot["percent"] = tile.acknowledged * 100 / image_bytes_;
      const double seconds = std::chrono::duration<double>(now - tile.upload_start).count();
      // A default upload_start means the upload has not begun, so the rate stays 0. Otherwise 2048
      // bytes over 2 seconds gives 1.0.
      if (tile.upload_start != Clock::time_point{} && seconds > 0)
        slot["rate_kib_s"] = static_cast<double>(tile.acknowledged) / seconds / 1024;
    }
    slots.push_back(std::move(slot));
  }
  const auto share = [this](std::size_t part) {
    // With no boards yet both yields are 0 rather than a division by zero.
    return board_count_ > 0 ? static_cast<double>(part) / static_cast<double>(board_count_) : 0.0;
  };
  Json kept = Json::array();
  // Starts min(records, size) from the end: 1000 kept and 50 asked gives indices 950 to 999,
  // oldest first.
  for (std::size_t i = records_.size() - std::min(records, records_.size()); i < records_.size(); ++i)
    kept.push_back(records_[i]);
  return {{"event", "snapshot"},
          {"image", {{"name", image_.name}, {"bytes", image_.bytes}, {"sha256", image_.sha256.substr(0, 12)}}},
          {"host", host_},
          {"method", method_},
          {"started", UtcTimestamp(started_)},
          {"now", UtcTimestamp(std::chrono::system_clock::now())},
          {"running", running_},
          {"counters",
           {{"passed", passed_},
            {"failed", failed_},
            {"boards", board_count_},
            {"yield", share(boards_passed_)},
            {"first_pass_yield", share(boards_first_passed_)}}},
          {"slots", std::move(slots)},
          {"records", std::move(kept)},
          {"records_pending", pending ? Json(*pending) : Json(nullptr)}};
}

Json StationSnapshot::Records(std::size_t limit) const {
  const std::lock_guard lock(mutex_);
  Json kept = Json::array();
  // The same window as in Snapshot: the last limit records, oldest first.
  for (std::size_t i = records_.size() - std::min(limit, records_.size()); i < records_.size(); ++i)
    kept.push_back(records_[i]);
  return kept;
}

}  // namespace vobisk
