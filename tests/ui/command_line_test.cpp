/*
 * Tests how a Windows command line is split into parameters, how shell arguments are taken, and
 * how the /run and /close switches are read from the resulting list. Each test walks a table of
 * cases, and SCOPED_TRACE names the input line so that a failure points at its row.
 */
#include "ui/command_line.h"

#include <gtest/gtest.h>

namespace vobisk {
namespace {

using Params = std::vector<std::string>;

// The table fixes the quote rules: a quote switches quoting on or off without ending the
// parameter, so pieces that touch are joined. For example "/ru"n" x" becomes /run x. An
// unterminated quote runs to the end of the line.
TEST(CommandLine, SplitsAWindowsCommandLine) {
  struct Case {
    const char* line;
    Params parameters;
  };
  const Case cases[] = {
      {"update.exe /run /close", {"update.exe", "/run", "/close"}},
      {"\"C:\\Program Files\\Vobisk\\update.exe\" /run", {"C:\\Program Files\\Vobisk\\update.exe", "/run"}},
      {"update.exe \"/run\" \"/close\"", {"update.exe", "/run", "/close"}},
      {"update.exe /r\"u\"n", {"update.exe", "/run"}},          // quotes inside
      {"update.exe \"/ru\"n\" x\"", {"update.exe", "/run x"}},  // touching pieces form one
      {"update.exe \"\" /run", {"update.exe", "/run"}},         // an empty pair is no parameter
      {"update.exe \"\"\"\" /run", {"update.exe", "/run"}},
      {"update.exe \"\"/run", {"update.exe", "/run"}},
      {"update.exe /run\"\"", {"update.exe", "/run"}},
      {"update.exe\t/run\x01/close\x1f", {"update.exe", "/run", "/close"}},  // codes 1 to 32 separate
      {"  update.exe   /run  ", {"update.exe", "/run"}},
      {"update.exe \"unterminated quote", {"update.exe", "unterminated quote"}},
      {"update.exe /RUN /Close", {"update.exe", "/RUN", "/Close"}},
      {"update.exe /run\x7f", {"update.exe", "/run\x7f"}},  // 127 is no separator
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(SplitCommandLine(c.line), c.parameters);
  }
}

// The count of 5 covers every argv entry, including the two empty ones, and the empty ones are
// dropped just as an empty quoted pair is.
TEST(CommandLine, TakesShellArgumentsAsTheyCome) {
  const char* argv[] = {"vobisk-update", "", "/run", "", "/close"};
  EXPECT_EQ(ParametersFromArguments(5, argv), (Params{"vobisk-update", "/run", "/close"}));
}

// The rows show that /run counts only as parameter 1 and /close only as parameter 2, each compared
// whole and case-sensitively. So /close alone at position 1 sets nothing, and parameters after the
// second are ignored.
TEST(CommandLine, SwitchesMatchOnlyExactlyAtTheirPositions) {
  struct Case {
    Params parameters;
    bool run;
    bool close;
  };
  const Case cases[] = {
      {{"p"}, false, false},
      {{"p", "/run"}, true, false},
      {{"p", "/run", "/close"}, true, true},
      {{"p", "anything", "/close"}, false, true},
      {{"p", "/close"}, false, false},
      {{"p", "/close", "/run"}, false, false},
      {{"p", "/RUN", "/CLOSE"}, false, false},
      {{"p", "/run ", "/closex"}, false, false},
      {{"p", "/run", "/close", "more"}, true, true},
      {{"p", "", "/run"}, false, false},
      {{"/run", "/close"}, false, false},  // parameter 0 is the program
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadSwitches(c.parameters), (Switches{c.run, c.close}));
  }
  // An empty list, without even a program name, must still give the default Switches rather than
  // read past the end.
  EXPECT_EQ(ReadSwitches({}), Switches{});
}

}  // namespace
}  // namespace vobisk
