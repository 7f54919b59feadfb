#include "cli/port_runner.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "protocol/device_protocol.h"
#include "serial/device_path.h"
#include "transfer/bootloader_entry.h"
#include "transfer/packet_upload.h"

namespace vobisk::cli {

namespace {

using Clock = std::chrono::steady_clock;

// The pause between the bootloader entry and the upload, as the window has it.
constexpr std::chrono::milliseconds kBootloaderStartDelay{1000};
constexpr std::chrono::milliseconds kTickEvery{100};

// The command line has no window: nothing to show, no box to wait for.
class NoWindow final : public UploadWindow {
 public:
  void SetProgressPosition(int) override {}
  void SetProgressVisible(bool) override {}
  void SetStatusText(const std::string&) override {}
  void ShowMessage(const std::string&) override {}
  std::string PortText() const override { return {}; }
  std::string FirmwareFileText() const override { return {}; }
};

// One port's trace, handed on to the reporter.
class PortTrace final : public TraceSink {
 public:
  PortTrace(Reporter& reporter, std::size_t port) : reporter_(reporter), port_(port) {}
  void ImageNotFound(std::string_view) override {}
  void PortNotOpened(std::string_view, PortFailure) override {}
  void PortOpened(std::string_view) override {}
  void ImageRefused(std::string_view, const ImageCheck&) override {}
  void PacketSending(const PacketProgress&) override {}
  void PacketAnswered(const PacketProgress& packet, std::uint8_t answer) override {
    if (answer == protocol::kAcknowledge)
      reporter_.Acknowledged(port_, packet.acknowledged + packet.size, packet.image_bytes);
    else
      reporter_.Rejected(port_, packet, answer);
  }
  void TransferEnded(const UploadResult&) override {}
  void RunEnded(const UploadResult&) override {}

 private:
  Reporter& reporter_;
  const std::size_t port_;
};

UploadResult FlashPort(const std::string& port_text, const FirmwareImage& image, bool manual_bootloader,
                       const Interrupt& interrupt, Reporter& reporter, std::size_t index) {
  TComPort port(PortWaits{&SteadyClock(), &interrupt});
  NoWindow window;
  UploadResult result;
  if (!manual_bootloader) {
    reporter.StageChanged(index, Stage::kEnteringBootloader);
    // Nothing to keep responsive here: the pauses sleep (and end early on an interrupt).
    const Pause sleep = [&interrupt](std::uint32_t ms) { interrupt.SleepFor(std::chrono::milliseconds(ms)); };
    const EntryResult entry = EnterBootloader(window, port, sleep, port_text);
    if (!entry.entered) {
      result.port_failure = entry.failure;
      result.outcome =
          entry.failure.kind == PortError::kInterrupted ? UploadOutcome::kInterrupted : UploadOutcome::kPortNotOpened;
      return result;
    }
    reporter.StageChanged(index, Stage::kWaiting);
    if (interrupt.SleepFor(kBootloaderStartDelay)) {
      result.outcome = UploadOutcome::kInterrupted;
      return result;
    }
  }
  reporter.StageChanged(index, Stage::kUploading);
  PortTrace trace(reporter, index);
  const std::string device_path = DevicePathFor(port_text);
  return UploadImage({window, trace, port, SteadyClock()}, image, device_path.c_str(), protocol::kUploadBaud);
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
