// The bash completion of vobisk-flash, as bash runs it.
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/cli/flash_fixture.h"
#include "tests/support/login_session.h"
#include "tests/support/pty_pair.h"
#include "tests/support/real_port_guard.h"

namespace vobisk {
namespace {

namespace fs = std::filesystem;
using test::FlashProgram;

class Completion : public FlashProgram {
 protected:
  // What bash offers for the words, the last one being completed.
  std::string Offered(const std::string& words) {
    // PATH puts the built program's folder first for the completion script. COMP_CWORD points at
    // the last word, as bash does when completing it. COMPREPLY is echoed joined by spaces.
    const std::string script = "PATH=" + fs::path(VOBISK_FLASH_PROGRAM).parent_path().string() + ":$PATH; source " +
                               VOBISK_SOURCE_DIR + "/packaging/vobisk-flash.bash-completion; COMP_WORDS=(" + words +
                               "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _vobisk_flash; echo \"${COMPREPLY[*]}\"";
    test::ChildProgram bash({"/bin/bash", "-c", script}, {.dir = folder.path()});
    const std::string offered = bash.ReadLine();
    bash.Wait();
    return offered;
  }
};

TEST_F(Completion, PortsAreNamesOnlyNeverAConsoleOrALoginLineAndNothingIsOpened) {
  // With no port linked yet the reply must be empty.
  EXPECT_EQ(Offered("vobisk-flash -p ''"), "") << "no port: nothing, not the words of a message";

  test::PtyPair board, login;
  fs::create_symlink(board.slave_path(), ports / "COM1");
  fs::create_symlink(login.slave_path(), ports / "COM2");
  // COM2 is a terminal held by a login session and COM3 a link to nothing, so only COM1 may be
  // offered.
  fs::create_symlink("/nothing/here", ports / "COM3");
  test::LoginSession session(login.slave_path());
  ASSERT_TRUE(session.holding());
  // An IN_OPEN watch on the board's terminal queues an event if completion opens it while listing
  // ports.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(::inotify_add_watch(watch, board.slave_path().c_str(), IN_OPEN), 0);
  EXPECT_EQ(Offered("vobisk-flash -p ''"), "COM1");
  char event[512];
  // A non-blocking read fails when no open event was queued, which shows the port was never
  // opened.
  EXPECT_LT(::read(watch, event, sizeof event), 0) << "the board's port was opened";
  ::close(watch);
  EXPECT_EQ(Offered("vobisk-flash --port CO"), "COM1");
  EXPECT_EQ(Offered("vobisk-flash --man"), "--manual-bootloader");
  EXPECT_EQ(Offered("vobisk-flash --exp"), "--expect");
}

}  // namespace
}  // namespace vobisk
