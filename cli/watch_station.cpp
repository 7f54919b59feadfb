#include "cli/watch_station.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <system_error>
#include <thread>

#include "cli/exit_codes.h"
#include "cli/port_runner.h"
#include "serial/port_scan.h"

namespace vobisk::cli {

namespace {

// How long the watch waits for a change before it looks at the boards and redraws.
constexpr std::chrono::milliseconds kLookEvery{100};
// How soon a port that did not open is tried again while its board settles.
constexpr std::chrono::milliseconds kRetryOpen{100};

// A board on the station, from its appearance to the end of its run.
struct Slot {
  WatchedPort port;
  std::size_t index = 0;          // the reporter's
  std::atomic<bool> gone{false};  // the board went: a run that has not begun does not
  std::atomic<bool> done{false};  // the thread has ended
  bool flashed = false;           // it has a result (set by the thread before `done`)
  bool counted = false;
  PortReport report;
  std::thread thread;
};

PortLabel Label(const WatchedPort& port) { return {port.name, port.device}; }

bool Wanted(const FlashOptions& options, const PortUsage& usage, const WatchedPort& port) {
  if (usage.Reserved(port.device)) return false;
  if (!options.ports.empty() &&
      std::none_of(options.ports.begin(), options.ports.end(), [&](const std::string& p) { return port.Named(p); }))
    return false;
  if (options.matches.empty()) return true;
  return port.usb && std::any_of(options.matches.begin(), options.matches.end(), [&](const UsbMatch& m) {
           return m.vendor_id == port.usb->vendor_id && m.product_id == port.usb->product_id;
         });
}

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

// A board's run on a thread of its own: its port must open (while it is busy or not yet
// permitted, it is tried again), the board settles, then it is flashed.
void RunSlot(Slot& slot, const FlashOptions& options, const FirmwareImage& image, const Interrupt& interrupt,
             const PortUsage& usage, FlashLog* log, WatchReporter& reporter) {
  TComPort probe(PortWaits{nullptr, &interrupt});
  std::string told = "-";
  for (;;) {
    if (slot.gone || interrupt.Triggered()) {
      slot.done = true;
      return;
    }
    const PortProbe tried = ProbePort(probe, slot.port.name);
    if (tried.opens) break;
    const std::string why = usage.Explain(tried.failure, slot.port.device);
    if (why != told) reporter.Settling(slot.index, told = why);
    SettleFor(kRetryOpen, slot, interrupt);
  }
  reporter.Settling(slot.index, "");
  if (!SettleFor(std::chrono::milliseconds(options.settle_ms), slot, interrupt)) {
    slot.done = true;
    return;
  }
  reporter.Flashing(slot.index);
  slot.report = FlashOne(Label(slot.port), slot.port.usb, image, options.manual_bootloader, interrupt, usage, log,
                         reporter, slot.index);
  slot.flashed = true;
  slot.done = true;
}

}  // namespace

int RunStation(const FlashOptions& options, const FirmwareImage& image, PortWatch& watch, const PortUsage& usage,
               const Interrupt& interrupt, FlashLog* log, WatchReporter& reporter) {
  // What is there is taken before the watch is announced: a board plugged once a caller has seen
  // "watching" is new, never mistaken for one that was there at the start.
  const std::vector<WatchedPort> there = watch.Present();
  reporter.Watching(watch.Method());
  std::map<std::string, WatchedPort> present;  // by device: there at the start, left alone
  for (const WatchedPort& port : there) {
    if (!Wanted(options, usage, port)) continue;
    present[port.device] = port;
    reporter.Present(Label(port));
  }

  std::map<std::string, Slot*> boards;       // by device: on the station now
  std::vector<std::unique_ptr<Slot>> slots;  // every slot, for the end
  RunEnd end;
  int first_failure = kUpdated;
  int in_flight = 0;  // slots without a result yet
  const auto take_results = [&] {
    for (const std::unique_ptr<Slot>& slot : slots) {
      if (!slot->done || slot->counted) continue;
      slot->counted = true;
      --in_flight;
      if (!slot->flashed) continue;
      end.reports.push_back(slot->report);
      if (first_failure == kUpdated && slot->report.exit_code != kUpdated) first_failure = slot->report.exit_code;
    }
  };
  const auto enough = [&] { return options.count > 0 && static_cast<int>(end.reports.size()) >= options.count; };

  while (!interrupt.Triggered() && !enough()) {
    for (const PortChange& change : watch.Next(kLookEvery)) {
      const std::string& device = change.port.device;
      if (change.kind == PortChange::Kind::kGone) {
        if (present.erase(device) > 0) {
          reporter.Gone(Label(change.port));
        } else if (const auto it = boards.find(device); it != boards.end()) {
          it->second->gone = true;
          reporter.Gone(Label(it->second->port));
          boards.erase(it);
        }
        continue;
      }
      if (!Wanted(options, usage, change.port) || present.count(device) || boards.count(device)) continue;
      // With --count, no more boards than results still wanted.
      if (options.count > 0 && static_cast<int>(end.reports.size()) + in_flight >= options.count) continue;
      auto slot = std::make_unique<Slot>();
      slot->port = change.port;
      slot->index = reporter.Appeared(Label(change.port), change.port.usb);
      ++in_flight;
      try {
        slot->thread = std::thread(RunSlot, std::ref(*slot), std::cref(options), std::cref(image), std::cref(interrupt),
                                   std::cref(usage), log, std::ref(reporter));
      } catch (const std::system_error& error) {
        slot->report.port = Label(slot->port);
        slot->report.result.outcome = UploadOutcome::kPortNotOpened;
        slot->report.result.port_failure = {PortError::kOther, error.code().value(),
                                            "cannot start a thread: " + std::string(error.what())};
        slot->report.exit_code = kPortNotOpened;
        if (log) log->Record(slot->report, slot->port.usb);
        reporter.PortFinished(slot->index, slot->report);
        slot->flashed = true;
        slot->done = true;
      }
      boards[device] = slot.get();
      slots.push_back(std::move(slot));
    }
    take_results();
    reporter.Tick();
  }

  // A stop ends every run under way at its next wait; the boards' threads end with their ports
  // closed. After --count none is under way.
  for (const std::unique_ptr<Slot>& slot : slots)
    if (slot->thread.joinable()) slot->thread.join();
  take_results();
  end.signal = interrupt.Signal();
  end.exit_code = end.signal != 0 ? ExitCodeForSignal(end.signal) : first_failure;
  reporter.Finish(end);
  return end.exit_code;
}

}  // namespace vobisk::cli
