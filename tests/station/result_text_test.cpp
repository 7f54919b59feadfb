/*
 * Checks how names and messages are made fit to print on a terminal. Control bytes, DEL, C1
 * controls, bytes that are no valid UTF-8 and the backslash itself become visible escapes, while
 * valid UTF-8 passes unchanged. ShownName also cuts a long name after whole characters and escapes
 * and adds the name's full character count; ShownText escapes the same way but never cuts. Padded
 * and Columns count characters, not bytes.
 */
#include "station/result_text.h"

#include <gtest/gtest.h>

namespace vobisk::cli {
namespace {

TEST(ShownName, IsSafeOnAnyTerminalAndCutOnWholeCharacters) {
  struct Case {
    const char* what;
    std::string name;
    std::string shown;
  };
  const std::string cyrillic = "прошивка";  // 8 characters, 16 bytes
  std::string long_cyrillic;
  for (int i = 0; i < 10; ++i) long_cyrillic += cyrillic;  // 80 characters
  const Case cases[] = {
      {"plain", "COM3", "COM3"},
      {"UTF-8 stays", "/dev/serial/by-id/" + cyrillic, "/dev/serial/by-id/" + cyrillic},
      {"C0", "a\nb\rc\td\x1b[2J", "a\\nb\\rc\\td\\x1B[2J"},
      {"DEL", "a\x7F", "a\\x7F"},
      {"C1, CSI among them",
       "a\xC2\x9B"
       "31m\xC2\x85",
       "a\\u009B31m\\u0085"},
      {"bytes that are no UTF-8", "a\x9B\xFF\xC3", "a\\x9B\\xFF\\xC3"},
      // A backslash and a line end never read as an escaped backslash and an n.
      {"a backslash is escaped too", "a\\\nb\\n", "a\\\\\\nb\\\\n"},
      {"an overlong form is no UTF-8", "\xC0\x8A", "\\xC0\\x8A"},
      {"cut after whole characters, counted as characters", long_cyrillic,
       long_cyrillic.substr(0, 72 * 2) + "... (80 characters)"},
      {"an escape is not cut in two", std::string(70, 'a') + "\n", std::string(70, 'a') + "\\n"},
      {"an escape that does not fit goes whole", std::string(71, 'a') + "\nb",
       std::string(71, 'a') + "... (73 characters)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ShownName(c.name), c.shown);
  }
}

TEST(ShownText, EscapesLikeANameButIsNeverCut) {
  const std::string host = std::string(100, 'h') + "\x1b]0;owned\x07";
  EXPECT_EQ(ShownText("no host " + host + " is known"),
            "no host " + std::string(100, 'h') + "\\x1B]0;owned\\x07 is known");
}

TEST(ShownName, PaddingCountsColumnsNotBytes) {
  EXPECT_EQ(Padded("порт", 6), "порт  ");
  EXPECT_EQ(Columns("порт"), 4u);
}

}  // namespace
}  // namespace vobisk::cli
