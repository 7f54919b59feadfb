// vobisk-flash --watch seeing a USB serial adapter through the real libudev: umockdev's testbed
// adds and removes the device (this test runs under umockdev-wrapper, and so does the program it
// starts), and the simulated device answers on the pseudo-terminal behind the node.
#include <signal.h>
#include <umockdev.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "mkimage/mkimage.h"
#include "sim/device.h"
#include "tests/cli/flash_fixture.h"

namespace vobisk {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr const char* kTty = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0";

// An FTDI adapter in socket 2 of the first USB bus, as umockdev-record would describe it.
constexpr const char* kAdapter =
    "P: /devices/pci0000:00/0000:00:14.0/usb1/1-2\n"
    "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n"
    "A: idVendor=0403\nA: idProduct=6001\nA: serial=A50285BI\nA: manufacturer=FTDI\nA: product=FT232R USB UART\n\n"
    "P: /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0\n"
    "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n\n"
    "P: /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0\n"
    "N: ttyUSB0\n"
    "E: SUBSYSTEM=tty\nE: DEVNAME=/dev/ttyUSB0\nE: ID_BUS=usb\n"
    "E: ID_VENDOR_ID=0403\nE: ID_MODEL_ID=6001\nE: ID_VENDOR=FTDI\nE: ID_MODEL=FT232R_USB_UART\n"
    "E: ID_SERIAL_SHORT=A50285BI\nE: ID_PATH=pci-0000:00:14.0-usb-0:2:1.0\n"
    "E: DEVLINKS=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 "
    "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0\n"
    "A: dev=188:0\n";

TEST(UdevWatch, AnAdapterPluggedInIsSeenByUdevFlashedAndRecordedWithItsIdentity) {
  UMockdevTestbed* testbed = umockdev_testbed_new();
  ASSERT_TRUE(umockdev_in_mock_environment()) << "run under umockdev-wrapper";
  test::TempDir folder;
  const std::vector<std::uint8_t> image = mkimage::MakeImage(256, 8, 61);
  folder.Write("image.fmw", mkimage::ToHexText(image));

  // No COM folder: the watch takes USB serial ports, by -p a fixture's slot (its by-path name).
  test::ChildProgram watch(
      {VOBISK_FLASH_PROGRAM, "--watch", "-m", "--settle", "0", "--json", "--log", (folder / "log.jsonl").string(), "-p",
       "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", "image.fmw"},
      {.dir = folder.path(), .environment = {"VOBISK_COM_DIR="}});
  const auto expect = [&](const std::string& kind) {
    for (std::string line = watch.ReadLine(20s); !line.empty(); line = watch.ReadLine(20s)) {
      const Json event = Json::parse(line);
      if (event["event"] == kind) return event;
    }
    ADD_FAILURE() << "no " << kind;
    return Json();
  };
  EXPECT_EQ(expect("watching")["method"], "udev");

  GError* error = nullptr;
  ASSERT_TRUE(umockdev_testbed_add_from_string(testbed, kAdapter, &error));  // sends "add" itself
  sim::SimOptions bootloader;
  bootloader.start_in_bootloader = true;
  sim::SimDevice device(bootloader);
  ASSERT_TRUE(device.StartOn(umockdev_testbed_get_dev_fd(testbed, "/dev/ttyUSB0"))) << device.Error();

  const Json appeared = expect("appeared");
  EXPECT_EQ(appeared["port"], "/dev/ttyUSB0");
  EXPECT_EQ(appeared["usb"]["vendor_id"], "0403");
  EXPECT_EQ(expect("result")["result"], "updated");
  EXPECT_EQ(device.AcceptedImage(), image);
  EXPECT_EQ(device.NoiseBytes(), 0u);

  umockdev_testbed_uevent(testbed, kTty, "remove");  // removing sends nothing by itself
  umockdev_testbed_remove_device(testbed, kTty);
  EXPECT_EQ(expect("gone")["port"], "/dev/ttyUSB0");
  watch.Signal(SIGINT);
  EXPECT_EQ(watch.Wait(5s), 130);

  const std::vector<std::string> lines = test::Lines(test::Contents(folder / "log.jsonl"));
  ASSERT_EQ(lines.size(), 1u);
  const Json record = Json::parse(lines[0]);
  EXPECT_EQ(record["result"], "updated");
  EXPECT_EQ(record["usb"], (Json{{"vendor_id", "0403"},
                                 {"product_id", "6001"},
                                 {"serial", "A50285BI"},
                                 {"path", "pci-0000:00:14.0-usb-0:2:1.0"}}));
  device.Stop();
  g_object_unref(testbed);
}

}  // namespace
}  // namespace vobisk
