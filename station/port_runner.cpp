/*
 * Runs the firmware update on every chosen port at once and gathers one PortReport per port in
 * input order. FlashPorts starts one thread per port, each running FlashOne, whose PortEvents
 * forwards stage and packet events to the reporter under the port's slot index. Each thread hands
 * its report back through a counter and condition variable guarded by one mutex, while the calling
 * thread wakes at least every tick so the reporter can redraw. Conclude stamps the attempt id and
 * end time, logs the record, then reports the result, in that order.
 */
#include "station/port_runner.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "station/attempt_id.h"
#include "station/exit_codes.h"
#include "transfer/flash_device.h"

namespace vobisk {

namespace {

// Longest wait between reporter ticks while ports run; a port ending wakes the wait early.
constexpr std::chrono::milliseconds kTickEvery{100};

// One port's events, handed on to the reporter.
class PortEvents final : public FlashObserver {
 public:
  PortEvents(Reporter& reporter, std::size_t port) : reporter_(reporter), port_(port) {}
  void StageChanged(FlashStage stage) override { reporter_.StageChanged(port_, stage); }
  void PacketAccepted(const PacketProgress& packet) override {
    // Reports the running total after this packet: 4096 bytes acknowledged before and a 1024-byte
    // packet gives 5120.
    reporter_.Acknowledged(port_, packet.acknowledged + packet.size);
  }
  void PacketRejected(const PacketProgress& packet, std::uint8_t answer) override {
    reporter_.Rejected(port_, packet, answer);
  }

 private:
  Reporter& reporter_;
  const std::size_t port_;
};

}  // namespace

PortReport NotStarted(const PortLabel& label, const std::system_error& error) {
  PortReport report;
  report.port = label;
  report.result.outcome = UploadOutcome::kPortNotOpened;
  // The system error's numeric code is kept with its text, so the failure reads like a port that
  // did not open.
  report.result.port_failure = {PortError::kOther, error.code().value(),
                                "cannot start a thread: " + std::string(error.what())};
  report.exit_code = ExitCodeFor(report.result.outcome);
  return report;
}

void Conclude(PortReport& report, const std::optional<UsbDetails>& usb, FlashLog* log, Reporter& reporter,
              std::size_t slot) {
  report.attempt_id = NewAttemptId();
  report.ended = std::chrono::system_clock::now();
  if (log) log->Record(report, usb);
  reporter.PortFinished(slot, report);
}

PortReport FlashOne(const PortLabel& label, const std::optional<UsbDetails>& usb, const FirmwareImage& image,
                    bool manual_bootloader, const Interrupt& interrupt, const PortUsage& usage, FlashLog* log,
                    Reporter& reporter, std::size_t slot) {
  const auto start = std::chrono::steady_clock::now();
  TComPort port(PortWaits{&SteadyClock(), &interrupt});
  PortEvents events(reporter, slot);
  const Sleep sleep = [&interrupt](std::chrono::milliseconds ms) { return interrupt.SleepFor(ms); };
  PortReport report;
  report.port = label;
  report.result = FlashDevice(port, image, {PortName::Parse(label.name), manual_bootloader}, sleep, events);
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // An interrupt from a signal exits with that signal's code; one without a signal (Signal() zero)
  // uses the outcome's code.
  report.exit_code = report.result.outcome == UploadOutcome::kInterrupted && interrupt.Signal() != 0
                         ? ExitCodeForSignal(interrupt.Signal())
                         : ExitCodeFor(report.result.outcome);
  // Only a port that failed to open gets an explanation from usage, looked up by its device file.
  if (report.result.outcome == UploadOutcome::kPortNotOpened)
    report.port_problem = usage.Explain(report.result.port_failure, label.device);
  Conclude(report, usb, log, reporter, slot);
  return report;
}

std::vector<PortReport> FlashPorts(const std::vector<PortLabel>& ports, const FirmwareImage& image,
                                   bool manual_bootloader, const Interrupt& interrupt, const PortUsage& usage,
                                   FlashLog* log, Reporter& reporter) {
  std::vector<PortReport> reports(ports.size());
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t running = 0;
  std::vector<std::thread> threads;
  // Stores the report in its slot and lowers the count under one lock, so the waiting loop sees
  // both together.
  const auto finish = [&](std::size_t i, PortReport report) {
    const std::lock_guard lock(mutex);
    reports[i] = std::move(report);
    --running;
    ended.notify_one();
  };
  for (std::size_t i = 0; i < ports.size(); ++i) {
    {
      const std::lock_guard lock(mutex);
      ++running;
    }
    try {
      threads.emplace_back([&, i] {
        const std::optional<UsbDetails> usb = UsbDetailsOf(ports[i].device, DefaultSysfsRoot());
        finish(i, FlashOne(ports[i], usb, image, manual_bootloader, interrupt, usage, log, reporter, i));
      });
    } catch (const std::system_error& error) {
      PortReport report = NotStarted(ports[i], error);
      Conclude(report, std::nullopt, log, reporter, i);
      finish(i, std::move(report));
    }
  }
  {
    std::unique_lock lock(mutex);
    // The wait is timed so Tick runs regularly, and the lock is released around Tick so finishing
    // threads are not held up by the reporter.
    while (running > 0) {
      ended.wait_for(lock, kTickEvery);
      lock.unlock();
      reporter.Tick();
      lock.lock();
    }
  }
  // Every thread has already called finish, so joining only waits for its last steps to return.
  for (std::thread& thread : threads) thread.join();
  return reports;
}

}  // namespace vobisk
