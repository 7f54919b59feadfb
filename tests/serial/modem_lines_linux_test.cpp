// DTR and RTS are dropped on open. A pseudo-terminal has no modem lines, so the request is seen
// through the layer's replaceable modem-line call.
#include "serial/modem_lines_linux.h"

#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "serial/com_port.h"
#include "serial/device_path.h"
#include "tests/support/pty_pair.h"

namespace vobisk {
namespace {

struct Request {
  unsigned long request;
  int lines;
  bool operator==(const Request&) const = default;
};

// What the replacement saw, and how it answers (0, or the errno of a failure).
std::vector<Request> requests;
int answer_errno = 0;

int RecordingIoctl(int, unsigned long request, int* lines) {
  requests.push_back({request, *lines});
  if (answer_errno == 0) return 0;
  errno = answer_errno;
  return -1;
}

class ModemLines : public ::testing::Test {
 protected:
  void SetUp() override {
    requests.clear();
    previous_ = platform::ReplaceModemLineIoctl(RecordingIoctl);
  }
  void TearDown() override { platform::ReplaceModemLineIoctl(previous_); }

 private:
  platform::ModemLineIoctl previous_ = nullptr;
};

TEST_F(ModemLines, OpenClearsDtrAndRtsAndADeviceWithoutThemIsNoError) {
  struct Case {
    int answer;
    bool opens;
  };
  const Case cases[] = {
      {0, true},
      {ENOTTY, true},  // no modem lines at all
      {EINVAL, true},  // a driver that does not know the request
      {EIO, false},    // a real failure of the line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    test::PtyPair pty;
    requests.clear();
    answer_errno = c.answer;
    TComPort port;
    EXPECT_EQ(port.Open(DevicePathFor(pty.slave_path()).c_str(), 57600, 2000), c.opens);
    EXPECT_EQ(requests, (std::vector<Request>{{TIOCMBIC, TIOCM_DTR | TIOCM_RTS}}));
    EXPECT_EQ(port.IsOpen(), c.opens);
    if (!c.opens) {
      EXPECT_EQ(TComPort::LastFailure().code, EIO);
    }
  }
}

}  // namespace
}  // namespace vobisk
