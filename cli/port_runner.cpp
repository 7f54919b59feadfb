/*
 * Runs one flash per port in parallel, each thread building its own port object and event bridge
 * while the calling thread keeps the reporter's Tick going. Port threads report stages,
 * acknowledged byte counts and rejections straight to the shared reporter, tagged with their
 * index. Each thread calls PortFinished, then stores its report and counts itself down under the
 * mutex. The main thread waits on a condition variable with a timeout, so Tick keeps coming even
 * when no port ends. It joins every thread before returning the reports in port order.
 */
#include "cli/port_runner.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "transfer/flash_device.h"

namespace vobisk::cli {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kTickEvery{100};

// One port's events, handed on to the reporter.
class PortEvents final : public FlashObserver {
 public:
  PortEvents(Reporter& reporter, std::size_t port) : reporter_(reporter), port_(port) {}
  void StageChanged(FlashStage stage) override { reporter_.StageChanged(port_, stage); }
  void PacketAccepted(const PacketProgress& packet) override {
    // Reports the running total including this packet: for example, acknowledged 1024 plus size
    // 512 gives 1536 of image_bytes.
    reporter_.Acknowledged(port_, packet.acknowledged + packet.size, packet.image_bytes);
  }
  void PacketRejected(const PacketProgress& packet, std::uint8_t answer) override {
    reporter_.Rejected(port_, packet, answer);
  }

 private:
  Reporter& reporter_;
  const std::size_t port_;
};

UploadResult FlashPort(const std::string& port_text, const FirmwareImage& image, bool manual_bootloader,
                       const Interrupt& interrupt, Reporter& reporter, std::size_t index) {
  TComPort port(PortWaits{&SteadyClock(), &interrupt});
  PortEvents events(reporter, index);
  return FlashDevice(
      port, image, {port_text, manual_bootloader},
      [&interrupt](std::chrono::milliseconds ms) { return interrupt.SleepFor(ms); }, events);
}

}  // namespace

std::vector<PortReport> FlashPorts(const std::vector<std::string>& ports, const FirmwareImage& image,
                                   bool manual_bootloader, const Interrupt& interrupt, Reporter& reporter) {
  std::vector<PortReport> reports(ports.size());
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t running = ports.size();
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    threads.emplace_back([&, i] {
      const Clock::time_point start = Clock::now();
      PortReport report{ports[i], FlashPort(ports[i], image, manual_bootloader, interrupt, reporter, i), 0};
      report.seconds = std::chrono::duration<double>(Clock::now() - start).count();
      reporter.PortFinished(i, report);
      const std::lock_guard lock(mutex);
      reports[i] = std::move(report);
      --running;
      ended.notify_one();
    });
  }
  {
    std::unique_lock lock(mutex);
    while (running > 0) {
      // The lock is released around Tick, so a port thread finishing meanwhile is not held up by
      // the reporter.
      ended.wait_for(lock, kTickEvery);
      lock.unlock();
      reporter.Tick();
      lock.lock();
    }
  }
  for (std::thread& thread : threads) thread.join();
  return reports;
}

}  // namespace vobisk::cli
