#include "serial/device_path.h"
#include "serial/network_address.h"
#include "serial/port_name.h"
#include "serial/port_transport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/scoped_env.h"

namespace vobisk {
namespace {

// One local case: the path as a caller hands it over, whether "/ports" is given as the COM folder,
// and the file expected, or none when the text resolves to nothing.
struct Case {
  const char* device_path;
  bool with_com_dir;
  std::optional<std::string> file;
};

TEST(DevicePath, ResolvesPortTexts) {
  // Worked through the table: COM33 is the first ttyUSB entry (33 − 32 − 1 = 0), and COM96 is the
  // last ttyACM one (96 − 64 − 1 = 31). COM0 and COM97 fall outside the table, but with a folder
  // set they still resolve.
  const Case cases[] = {
      {"\\\\.\\COM1", false, "/dev/ttyS0"},
      {"\\\\.\\COM32", false, "/dev/ttyS31"},
      {"\\\\.\\COM33", false, "/dev/ttyUSB0"},
      {"\\\\.\\COM64", false, "/dev/ttyUSB31"},
      {"\\\\.\\COM65", false, "/dev/ttyACM0"},
      {"\\\\.\\COM96", false, "/dev/ttyACM31"},
      {"\\\\.\\COM0", false, std::nullopt},
      {"\\\\.\\COM97", false, std::nullopt},
      {"\\\\.\\COM98", false, std::nullopt},
      {"\\\\.\\COM4294967297", false, std::nullopt},  // no wrap-around into the table
      {"\\\\.\\COM1", true, "/ports/COM1"},
      {"\\\\.\\COM0", true, "/ports/COM0"},
      {"\\\\.\\COM98", true, "/ports/COM98"},
      // Not of the form COMn: left to the device folder rule.
      {"\\\\.\\COM01", true, "/dev/COM01"},
      {"\\\\.\\com1", true, "/dev/com1"},
      {"\\\\.\\COM", true, "/dev/COM"},
      {"\\\\.\\COM1x", false, "/dev/COM1x"},
      {"\\\\.\\ttyUSB0", true, "/dev/ttyUSB0"},
      {"\\\\.\\/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", false, "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"},
      {"\\\\.\\", false, std::nullopt},
      {"", false, std::nullopt},
      {"ttyACM3", false, "/dev/ttyACM3"},  // without the prefix: the text itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device_path);
    // The folder is passed explicitly here, so these cases do not depend on kComDirVariable; the
    // next test covers the one-argument form.
    const auto com_dir = c.with_com_dir ? std::optional<std::string_view>("/ports") : std::nullopt;
    const PortName port = PortName::FromDevicePath(c.device_path);
    // Every text in the table, malformed or empty ones included, stays local.
    EXPECT_FALSE(port.remote());
    EXPECT_EQ(ResolveDevicePath(port.text(), com_dir), c.file);
  }
}

TEST(DevicePath, ComDirComesFromTheEnvironment) {
  {
    // The inner block ends this ScopedEnv before the second one is made, so only one value is in
    // force at each check.
    const test::ScopedEnv elsewhere(kComDirVariable, "/elsewhere");
    EXPECT_EQ(ResolveDevicePath("COM7"), "/elsewhere/COM7");
  }
  const test::ScopedEnv empty(kComDirVariable, "");  // empty counts as unset
  // Falls back to the table: COM7 is entry 7 − 1 = 6 of ttyS.
  EXPECT_EQ(ResolveDevicePath("COM7"), "/dev/ttyS6");
}

TEST(DevicePath, DevicePathForKeepsLongTexts) {
  // COM98 has no table entry, yet DevicePathFor still gives it the prefix, and a long by-id path
  // is kept whole.
  EXPECT_EQ(DevicePathFor("COM98"), "\\\\.\\COM98");
  const std::string long_text = "/dev/serial/by-id/usb-0403_6001-if00-port0";
  EXPECT_EQ(DevicePathFor(long_text), "\\\\.\\" + long_text);
}

TEST(NetworkAddress, PortsOnOtherMachinesAreReadOrRefusedWithAReason) {
  using P = NetworkAddress::Protocol;
  struct Case {
    std::string text;
    std::optional<NetworkAddress> address;
    std::string problem;  // words the refusal holds
  };
  const Case cases[] = {
      {"rfc2217://127.0.0.1:7001", NetworkAddress{P::kRfc2217, "127.0.0.1", "7001"}, ""},
      {"\\\\.\\rfc2217://station-3.lab:4001", NetworkAddress{P::kRfc2217, "station-3.lab", "4001"}, ""},
      {"rfc2217://[::1]:65535", NetworkAddress{P::kRfc2217, "::1", "65535"}, ""},
      {"socket://10.0.0.5:2000", NetworkAddress{P::kRawTcp, "10.0.0.5", "2000"}, ""},
      // Schemes, as in any address, in any case.
      {"RFC2217://Station-3:4001", NetworkAddress{P::kRfc2217, "Station-3", "4001"}, ""},
      {"Socket://h:2000", NetworkAddress{P::kRawTcp, "h", "2000"}, ""},
      {"rfc2217://host", std::nullopt, "no TCP port"},
      {"rfc2217://:7001", std::nullopt, "no host"},
      {"rfc2217://host:0", std::nullopt, "from 1 to 65535"},
      {"rfc2217://host:65536", std::nullopt, "from 1 to 65535"},
      {"rfc2217://host:70x", std::nullopt, "from 1 to 65535"},
      {"rfc2217://::1:7001", std::nullopt, "IPv6"},
      {"rfc2217://[::1]7001", std::nullopt, "IPv6"},
      {"rfc2217://a/b:7001", std::nullopt, "no path"},
      {"rfc2217://host:7001/", std::nullopt, "no path"},
      {"rfc2217://user:pw@host:7001", std::nullopt, "user name or password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const PortName port = PortName::FromDevicePath(c.text);
    EXPECT_TRUE(port.remote());
    EXPECT_EQ(port.address(), c.address);
    // find("") returns 0, so cases with an empty problem always pass here; the next check then
    // requires the refusal to be empty exactly when an address was parsed.
    EXPECT_NE(port.problem().find(c.problem), std::string::npos) << port.problem();
    EXPECT_EQ(port.problem().empty(), c.address.has_value()) << port.problem();
    // Remote ports are opened by their full text, prefix and scheme included, not by a resolved
    // device file.
    EXPECT_EQ(port.Device(), port.text()) << "a remote port is its own name";
  }
  EXPECT_EQ(PortName::Parse("socket://h:1").kind(), PortName::Kind::kRawTcp);
  EXPECT_EQ(PortName::Parse("rfc2217://h:1").kind(), PortName::Kind::kRfc2217);
  EXPECT_FALSE(PortName::Parse("COM3").remote());
  // A scheme counts only at the start of the text or after the "\\.\" prefix; inside a path it is
  // plain text.
  EXPECT_FALSE(PortName::Parse("/dev/rfc2217://x:1").remote());
  // An IPv6 host gets its brackets back, matching the form the parser strips them from.
  EXPECT_EQ(PeerName("::1", "7001"), "[::1]:7001");
}

// Callers ask what a port can do, never what kind it is.
TEST(PortName, SaysWhatItsCarrierCan) {
  struct Case {
    const char* text;
    bool sets_line, drives_modem_lines;
  };
  const Case cases[] = {
      {"COM3", true, true},
      {"rfc2217://station-3:4001", true, true},
      {"socket://station-3:4002", false, false},  // its serial server's own configuration sets the line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each carrier is read through CapabilitiesOf, so the answers depend only on the parsed kind.
    const PortCapabilities can = CapabilitiesOf(PortName::Parse(c.text));
    EXPECT_EQ(can.sets_line, c.sets_line);
    EXPECT_EQ(can.drives_modem_lines, c.drives_modem_lines);
  }
  // Raw TCP cannot set the line, but it can still size its queues.
  EXPECT_TRUE(CapabilitiesOf(PortName::Parse("socket://h:1")).sizes_queues) << "its receive queue is ours";
}

}  // namespace
}  // namespace vobisk
