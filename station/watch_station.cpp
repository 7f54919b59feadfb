#include "station/watch_station.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <thread>

#include "ports/port_scan.h"
#include "station/exit_codes.h"
#include "station/flash_run.h"
#include "station/port_runner.h"

namespace vobisk {

namespace {

// How long the watch waits for a change before it looks at the boards and redraws.
constexpr std::chrono::milliseconds kLookEvery{100};
// How soon a port that did not open is tried again while its board settles.
constexpr std::chrono::milliseconds kRetryOpen{100};

PortLabel Label(const WatchedPort& port) { return {port.name, port.device}; }

// A board on the station, from its appearance to the end of its run.
struct Slot {
  WatchedPort port;
  std::size_t index = 0;          // the reporter's
  std::atomic<bool> gone{false};  // the board went: a run that has not begun does not
  std::atomic<bool> done{false};  // the thread has ended
  bool flashed = false;           // it has a result (set by the thread before `done`)
  bool junk = false;              // it turned out to be no serial port (set before `done`)
  PortReport report;
  std::thread thread;
};

// Sleeps `duration`, ended early by the interrupt or by the board going; whether it slept it all.
bool SettleFor(std::chrono::milliseconds duration, const Slot& slot, const Interrupt& interrupt) {
  const auto until = std::chrono::steady_clock::now() + duration;
  for (;;) {
    if (slot.gone || interrupt.Triggered()) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    interrupt.SleepFor(std::min(left, kLookEvery));
  }
}

class Station {
 public:
  Station(const StationOptions& options, const FirmwareImage& image, PortWatch& watch, const PortUsage& usage,
          const Interrupt& interrupt, FlashLog* log, WatchReporter& reporter)
      : options_(options),
        image_(image),
        watch_(watch),
        usage_(usage),
        interrupt_(interrupt),
        log_(log),
        reporter_(reporter) {}

  int Run() {
    TakeWhatIsThere();
    while (!interrupt_.Triggered() && !Enough()) {
      for (const PortChange& change : watch_.Next(kLookEvery)) {
        if (change.kind == PortChange::Kind::kGone)
          Went(change.port);
        else
          Came(change.port);
      }
      TakeResults();
      StartWaitingBoards();
      reporter_.Tick();
    }
    return End();
  }

 private:
  // What is there is taken before the watch is announced: a board plugged once a caller has seen
  // "watching" is new, never mistaken for one that was there at the start.
  void TakeWhatIsThere() {
    const std::vector<WatchedPort> there = watch_.Present();
    reporter_.Watching(watch_.Method());
    for (const WatchedPort& port : there) {
      if (!Wanted(port)) continue;
      present_[port.device] = port;
      reporter_.Present(Label(port));
    }
  }

  bool Wanted(const WatchedPort& port) const {
    if (usage_.Reserved(port.device)) return false;
    if (!options_.ports.empty() &&
        std::none_of(options_.ports.begin(), options_.ports.end(), [&](const std::string& p) { return port.Named(p); }))
      return false;
    if (options_.matches.empty()) return true;
    return port.usb && std::any_of(options_.matches.begin(), options_.matches.end(), [&](const UsbMatch& m) {
             return m.vendor_id == port.usb->vendor_id && m.product_id == port.usb->product_id;
           });
  }

  bool Enough() const { return options_.count > 0 && results_ >= options_.count; }
  // With --count, no more boards under way than results still wanted.
  bool RoomForABoard() const { return options_.count == 0 || results_ + in_flight_ < options_.count; }

  void Came(const WatchedPort& port) {
    const std::string& device = port.device;
    if (!Wanted(port) || present_.count(device) || boards_.count(device) || junk_.count(device) ||
        std::any_of(waiting_.begin(), waiting_.end(), [&](const WatchedPort& p) { return p.device == device; }))
      return;
    if (const std::optional<std::string> why = NotASerialPort(device)) {
      Ignore(port, *why);
      return;
    }
    if (RoomForABoard())
      Start(port);
    else
      waiting_.push_back(port);  // its turn comes when a board under way ends without a result
  }

  void Went(const WatchedPort& port) {
    const std::string& device = port.device;
    if (present_.erase(device) > 0) {
      reporter_.Gone(Label(port));
    } else if (const auto it = boards_.find(device); it != boards_.end()) {
      it->second->gone = true;
      reporter_.Gone(Label(it->second->port));
      boards_.erase(it);
    } else if (std::erase_if(waiting_, [&](const WatchedPort& p) { return p.device == device; }) > 0) {
      reporter_.Gone(Label(port));
    } else {
      junk_.erase(device);  // said once when it came; nothing more
    }
  }

  // Said once, and left alone until it goes.
  void Ignore(const WatchedPort& port, const std::string& why) {
    junk_.insert(port.device);
    reporter_.Ignored(Label(port), why);
  }

  void Start(const WatchedPort& port) {
    auto slot = std::make_unique<Slot>();
    slot->port = port;
    slot->index = TakeIndex();
    reporter_.Appeared(slot->index, Label(port), port.usb);
    ++in_flight_;
    try {
      slot->thread = std::thread([this, &slot = *slot] { RunSlot(slot); });
    } catch (const std::system_error& error) {
      slot->report = NotStarted(Label(port), error);
      Conclude(slot->report, port.usb, log_, reporter_, slot->index);
      slot->flashed = true;
      slot->done = true;
    }
    boards_[port.device] = slot.get();
    slots_.push_back(std::move(slot));
  }

  void StartWaitingBoards() {
    while (!waiting_.empty() && RoomForABoard() && !interrupt_.Triggered()) {
      const WatchedPort port = waiting_.front();
      waiting_.pop_front();
      Start(port);
    }
  }

  // A board's run on a thread of its own: its port must open (while it is busy or not yet
  // permitted, it is tried again; a device that is no serial port is let go), the board settles,
  // then it is flashed.
  void RunSlot(Slot& slot) {
    TComPort probe(PortWaits{nullptr, &interrupt_});
    std::string told = "-";
    for (;;) {
      if (slot.gone || interrupt_.Triggered()) {
        slot.done = true;
        return;
      }
      const PortProbe tried = ProbePort(probe, slot.port.name);
      if (tried.opens) break;
      if (tried.failure.kind == PortError::kNotSerial) {
        slot.junk = true;
        slot.done = true;
        return;
      }
      const std::string why = usage_.Explain(tried.failure, slot.port.device);
      if (why != told) reporter_.Settling(slot.index, told = why);
      SettleFor(kRetryOpen, slot, interrupt_);
    }
    reporter_.Settling(slot.index, "");
    if (!SettleFor(std::chrono::milliseconds(options_.settle_ms), slot, interrupt_)) {
      slot.done = true;
      return;
    }
    reporter_.Flashing(slot.index);
    slot.report = FlashOne(Label(slot.port), slot.port.usb, image_, options_.manual_bootloader, interrupt_, usage_,
                           log_, reporter_, slot.index);
    slot.flashed = true;
    slot.done = true;
  }

  // Every run that ended is counted and its thread joined; a slot whose board has gone too is let
  // go, so that a station holds no more than the boards on it, however long it runs.
  void TakeResults() {
    for (auto it = slots_.begin(); it != slots_.end();) {
      Slot& slot = **it;
      if (!slot.done) {
        ++it;
        continue;
      }
      Finished(slot);
      if (!slot.gone) {
        ++it;
        continue;
      }
      free_indices_.insert(slot.index);
      it = slots_.erase(it);
    }
  }

  // Joins a slot's thread that has ended, once, and counts its result.
  void Finished(Slot& slot) {
    if (!slot.thread.joinable()) return;
    slot.thread.join();
    --in_flight_;
    Count(slot);
  }

  void Count(Slot& slot) {
    if (slot.junk) {
      boards_.erase(slot.port.device);
      Ignore(slot.port, "not a serial port");
      slot.gone = true;  // nothing more of it to wait for
      return;
    }
    if (!slot.flashed) return;
    ++results_;
    if (slot.report.result.outcome == UploadOutcome::kSuccess) ++updated_;
    if (first_failure_ == kUpdated && slot.report.exit_code != kUpdated) first_failure_ = slot.report.exit_code;
  }

  std::size_t TakeIndex() {
    if (free_indices_.empty()) return next_index_++;
    const std::size_t index = *free_indices_.begin();
    free_indices_.erase(free_indices_.begin());
    return index;
  }

  // A stop ends every run under way at its next wait; the boards' threads end with their ports
  // closed. After --count none is under way.
  int End() {
    for (const std::unique_ptr<Slot>& slot : slots_) slot->gone = true;
    for (const std::unique_ptr<Slot>& slot : slots_) Finished(*slot);
    RunEnd end;
    end.results = results_;
    end.updated = updated_;
    end.signal = interrupt_.Signal();
    end.exit_code = end.signal != 0 ? ExitCodeForSignal(end.signal) : first_failure_;
    ConcludeRecords(log_, end);
    reporter_.Finish(end);
    return end.exit_code;
  }

  const StationOptions& options_;
  const FirmwareImage& image_;
  PortWatch& watch_;
  const PortUsage& usage_;
  const Interrupt& interrupt_;
  FlashLog* const log_;
  WatchReporter& reporter_;

  std::map<std::string, WatchedPort> present_;  // by device: there at the start, left alone
  std::map<std::string, Slot*> boards_;         // by device: on the station now
  std::deque<WatchedPort> waiting_;             // appeared while --count allowed no more under way
  std::set<std::string> junk_;                  // by device: no serial port, said once
  std::list<std::unique_ptr<Slot>> slots_;      // running, or ended with the board still there
  std::set<std::size_t> free_indices_;
  std::size_t next_index_ = 0;
  int results_ = 0;    // boards with a result
  int in_flight_ = 0;  // boards under way, without a result yet
  int updated_ = 0;
  int first_failure_ = kUpdated;
};

}  // namespace

int RunStation(const StationOptions& options, const FirmwareImage& image, PortWatch& watch, const PortUsage& usage,
               const Interrupt& interrupt, FlashLog* log, WatchReporter& reporter) {
  return Station(options, image, watch, usage, interrupt, log, reporter).Run();
}

}  // namespace vobisk
