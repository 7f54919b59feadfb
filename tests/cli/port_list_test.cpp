#include "cli/port_list.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "serial/device_path.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sim_port.h"
#include "tests/support/temp_dir.h"

namespace vobisk::cli {
namespace {

namespace fs = std::filesystem;

struct Seen {
  std::string name;
  bool opens;
  PortError why;
  bool operator==(const Seen&) const = default;
};

TEST(PortList, ListsWhatIsThereAndWhyItDoesNotOpen) {
  test::TempDir ports, by_id;
  const test::ScopedEnv com_dir(kComDirVariable, ports.path().string());
  test::SimPort free_port({}, ports.path(), 1);
  test::SimPort busy_port({}, ports.path(), 2);
  fs::create_symlink("/dev/null", ports / "COM3");
  fs::create_symlink(ports / "nothing-here", ports / "COM4");
  fs::create_symlink(free_port->SlavePath(), by_id / "usb-Vobisk_Board_0001-if00-port0");
  test::HoldingChild other([&] {
    static TComPort held;
    return held.Open(busy_port.device_path().c_str(), 57600, 2000) ? 0 : 1;
  });
  ASSERT_TRUE(other.holding());

  TComPort probe;
  const std::vector<PortEntry> entries = ListPorts(probe, {by_id.path(), by_id.path()});
  std::vector<Seen> seen;
  for (const PortEntry& entry : entries) seen.push_back({entry.name, entry.opens, entry.why});
  const std::string stable = (by_id / "usb-Vobisk_Board_0001-if00-port0").string();
  EXPECT_EQ(seen, (std::vector<Seen>{{"COM1", true, PortError::kNone},
                                     {"COM2", false, PortError::kBusy},
                                     {"COM3", false, PortError::kNotSerial},
                                     {stable, true, PortError::kNone}}));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].device, free_port->SlavePath());
  EXPECT_EQ(entries[3].device, free_port->SlavePath());
  EXPECT_FALSE(probe.IsOpen());
}

TEST(PortList, UsbDetailsComeFromTheAdaptersSysfsFolder) {
  // The layout of /sys for an FTDI adapter: the tty's device is the USB interface, the USB
  // device with its descriptors is the folder above it.
  test::TempDir sys;
  const fs::path usb_device = sys / "devices/pci0000:00/0000:00:14.0/usb1/1-2";
  const fs::path interface = usb_device / "1-2:1.0";
  fs::create_directories(interface / "ttyUSB0");
  sys.Write("devices/pci0000:00/0000:00:14.0/usb1/1-2/idVendor", "0403\n");
  sys.Write("devices/pci0000:00/0000:00:14.0/usb1/1-2/idProduct", "6001\n");
  sys.Write("devices/pci0000:00/0000:00:14.0/usb1/1-2/manufacturer", "FTDI\n");
  sys.Write("devices/pci0000:00/0000:00:14.0/usb1/1-2/product", "FT232R USB UART\n");
  sys.Write("devices/pci0000:00/0000:00:14.0/usb1/1-2/serial", "A50285BI\n");
  fs::create_directories(sys / "class/tty/ttyUSB0");
  fs::create_symlink(interface, sys / "class/tty/ttyUSB0/device");
  fs::create_directories(sys / "class/tty/ttyS0");
  fs::create_directories(sys / "devices/platform/serial8250/tty/ttyS0");
  fs::create_symlink(sys / "devices/platform/serial8250", sys / "class/tty/ttyS0/device");

  const std::optional<UsbDetails> usb = UsbDetailsOf("/dev/ttyUSB0", sys.path());
  ASSERT_TRUE(usb);
  EXPECT_EQ(usb->vendor_id, "0403");
  EXPECT_EQ(usb->product_id, "6001");
  EXPECT_EQ(usb->manufacturer, "FTDI");
  EXPECT_EQ(usb->product, "FT232R USB UART");
  EXPECT_EQ(usb->serial, "A50285BI");
  EXPECT_FALSE(UsbDetailsOf("/dev/ttyS0", sys.path())) << "a UART on the main board";
  EXPECT_FALSE(UsbDetailsOf("/dev/pts/3", sys.path()));
}

}  // namespace
}  // namespace vobisk::cli
