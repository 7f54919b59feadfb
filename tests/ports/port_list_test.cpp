/*
 * Tests for the port listing: ListPorts reports every COMn and by-id entry of the folder named by
 * kComDirVariable, with its device, whether it opens and why not. PortUsage marks the console and
 * login lines as reserved and turns a PortError into advice, and UsbDetailsOf reads an adapter's
 * descriptors from a sysfs tree. Each test builds its own folder of links to pseudo-terminals,
 * simulated ports or /dev/null and points the variable at it while the test runs, so the listing
 * sees only what the test put there.
 */
#include "ports/port_list.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "ports/port_scan.h"
#include "serial/device_path.h"
#include "tests/support/child_process.h"
#include "tests/support/login_session.h"
#include "tests/support/pty_pair.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sim_port.h"
#include "tests/support/temp_dir.h"

namespace vobisk {
namespace {

namespace fs = std::filesystem;

// The three fields of a PortEntry as one value, so a single EXPECT_EQ checks name, openness and
// problem text together.
struct Seen {
  std::string name;
  bool opens;
  std::string problem;
  bool operator==(const Seen&) const = default;
};

// A machine whose console is the given terminal: a sysfs with only the console's active list.
SystemRoots ConsoleIs(const test::TempDir& sys, const std::string& terminal) {
  // The console's name is written relative to /dev, so /dev/pts/5 becomes "pts/5".
  sys.Write("class/tty/console/active", fs::relative(terminal, "/dev").string() + "\n");
  // Only the sysfs root is redirected; /proc and /dev stay the machine's own.
  return {sys.path(), "/proc", "/dev"};
}

// A group with a name that the test's user is not in (not root's either).
const group* OtherGroup() {
  std::vector<gid_t> mine(64);
  // Up to 64 supplementary groups. getgroups returns -1 on error or when there are more, and the
  // list is then emptied, leaving only the effective group below.
  const int count = ::getgroups(static_cast<int>(mine.size()), mine.data());
  mine.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  // The effective group need not be among the supplementary ones, so it is added.
  mine.push_back(::getegid());
  ::setgrent();
  while (const group* entry = ::getgrent()) {
    // gid 0 is skipped so root's group is never chosen. The returned entry lives in getgrent's
    // static storage, which is why the caller copies the name at once.
    if (entry->gr_gid != 0 && std::find(mine.begin(), mine.end(), entry->gr_gid) == mine.end()) return entry;
  }
  return nullptr;
}

// A dangling link (COM4) is left out entirely, hence four entries. A by-id link appears under its
// full path and resolves to the same device as COM1.
TEST(PortList, ListsWhatIsThereAndWhyItDoesNotOpen) {
  test::TempDir ports;
  const test::ScopedEnv com_dir(kComDirVariable, ports.path().string());
  test::SimPort free_port({}, ports.path(), 1);
  test::SimPort busy_port({}, ports.path(), 2);
  fs::create_symlink("/dev/null", ports / "COM3");
  fs::create_symlink(ports / "nothing-here", ports / "COM4");
  fs::create_directories(ports / "by-id");
  fs::create_symlink(free_port->SlavePath(), ports / "by-id/usb-Vobisk_Board_0001-if00-port0");
  test::PortHolder other(busy_port.device_path());
  ASSERT_TRUE(other.holding());

  TComPort probe;
  const PortListing listing = ListPorts(probe, PortUsage{});
  std::vector<Seen> seen;
  for (const PortEntry& entry : listing.entries) seen.push_back({entry.name, entry.opens, entry.problem});
  const std::string stable = (ports / "by-id/usb-Vobisk_Board_0001-if00-port0").string();
  // The holder is this test program in a child process; only the prefix up to "(pid " is compared,
  // since the pid varies.
  const std::string holder = "in use by " + std::string(program_invocation_short_name) + " (pid ";
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], (Seen{"COM1", true, ""}));
  EXPECT_EQ(seen[1].problem.rfind(holder, 0), 0u) << seen[1].problem;
  EXPECT_EQ(seen[2], (Seen{"COM3", false, "not a serial port"}));
  EXPECT_EQ(seen[3], (Seen{stable, true, ""}));
  EXPECT_EQ(listing.entries[0].device, free_port->SlavePath());
  EXPECT_EQ(listing.entries[3].device, free_port->SlavePath());
  // Probing every entry leaves the probe port closed.
  EXPECT_FALSE(probe.IsOpen());
}

TEST(PortList, TheConsoleAndLoginLinesAreNeverTakenUnlessNamed) {
  test::TempDir ports, sys;
  const test::ScopedEnv com_dir(kComDirVariable, ports.path().string());
  test::PtyPair console, login, board;
  fs::create_symlink(console.slave_path(), ports / "COM1");
  fs::create_symlink(login.slave_path(), ports / "COM2");
  fs::create_symlink(board.slave_path(), ports / "COM3");
  test::LoginSession session(login.slave_path());
  ASSERT_TRUE(session.holding());
  // The console is the first pty; the login line is found by the session holding the second.
  const PortUsage usage(ConsoleIs(sys, console.slave_path()));

  EXPECT_EQ(usage.Reserved(console.slave_path()), "the system console");
  EXPECT_EQ(usage.Reserved(login.slave_path()), "a login line");
  // A line that is neither console nor login is not reserved.
  EXPECT_EQ(usage.Reserved(board.slave_path()), std::nullopt);

  TComPort probe;
  // Reserved lines are still listed, with their reason.
  const PortListing listing = ListPorts(probe, usage);
  ASSERT_EQ(listing.entries.size(), 3u);
  EXPECT_EQ(listing.entries[0].reserved, "the system console");
  EXPECT_EQ(listing.entries[1].reserved, "a login line");
  EXPECT_TRUE(listing.entries[2].opens);

  // The window's scan takes neither: its Start would send the entry commands into them.
  EXPECT_EQ(ListOpenablePorts(probe, usage), std::vector<std::string>{"COM3"});
}

TEST(PortList, APortThatDoesNotOpenSaysWhatToDo) {
  test::TempDir ports;
  const test::ScopedEnv com_dir(kComDirVariable, ports.path().string());
  const PortUsage usage;
  EXPECT_EQ(usage.Explain({PortError::kMissing, ENOENT, {}}, "/dev/ttyUSB3"), "no such port — see vobisk-flash --list");
  // A kind with no advice falls back to the text of its errno.
  EXPECT_EQ(usage.Explain({PortError::kOther, EMFILE, {}}, "/dev/ttyUSB3"), "Too many open files");
  EXPECT_EQ(usage.Explain({PortError::kBusy, EBUSY, {}}, "/dev/ttyUSB7"),
            "in use by another program (ModemManager or brltty often take a freshly plugged USB adapter)");
  // A port of a group the user is not in names the way in; of the user's own group, it cannot.
  test::PtyPair pty;
  const group* other = OtherGroup();
  ASSERT_NE(other, nullptr);
  const std::string group_name = other->gr_name;
  // Giving a file to a group the caller is not in needs the right to change ownership, so this
  // assertion fails without it.
  ASSERT_EQ(::chown(pty.slave_path().c_str(), ::getuid(), other->gr_gid), 0);
  EXPECT_EQ(usage.Explain({PortError::kAccessDenied, EACCES, {}}, pty.slave_path()),
            "permission denied — add yourself to the " + group_name + " group: sudo usermod -aG " + group_name +
                " $USER, then log in again");
  // Back to the caller's own group: joining cannot help, so no advice is given.
  ASSERT_EQ(::chown(pty.slave_path().c_str(), ::getuid(), ::getegid()), 0);
  EXPECT_EQ(usage.Explain({PortError::kAccessDenied, EACCES, {}}, pty.slave_path()), "permission denied");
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
  // The tty's device link points at the interface; the descriptors are read from its parent
  // folder, and path is the interface's folder name.
  fs::create_symlink(interface, sys / "class/tty/ttyUSB0/device");
  fs::create_directories(sys / "class/tty/ttyS0");
  fs::create_directories(sys / "devices/platform/serial8250/tty/ttyS0");
  // A platform device has no USB folder above it, so no details.
  fs::create_symlink(sys / "devices/platform/serial8250", sys / "class/tty/ttyS0/device");

  const std::optional<UsbDetails> usb = UsbDetailsOf("/dev/ttyUSB0", sys.path());
  ASSERT_TRUE(usb);
  EXPECT_EQ(usb->vendor_id, "0403");
  EXPECT_EQ(usb->product_id, "6001");
  EXPECT_EQ(usb->manufacturer, "FTDI");
  EXPECT_EQ(usb->product, "FT232R USB UART");
  EXPECT_EQ(usb->serial, "A50285BI");
  EXPECT_EQ(usb->path, "1-2:1.0");
  EXPECT_FALSE(UsbDetailsOf("/dev/ttyS0", sys.path())) << "a UART on the main board";
  // A name with no entry in class/tty gives no details either.
  EXPECT_FALSE(UsbDetailsOf("/dev/pts/3", sys.path()));
}

}  // namespace
}  // namespace vobisk
