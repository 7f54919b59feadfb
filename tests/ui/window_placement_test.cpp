/*
 * Table tests for PlaceInside, which moves a window rectangle just far enough to lie inside an
 * available screen area at a given scale, and for DialogFolder, which keeps the program's folder
 * for the file dialog unless that folder is a system binary folder.
 */
#include "ui/window_placement.h"

#include <gtest/gtest.h>

namespace vobisk {
namespace {

TEST(WindowPlacement, StaysWhereAskedWhenItFitsElseMovesJustEnough) {
  struct Case {
    const char* what;
    ScreenArea window, available, placed;
    double scale = 1;
  };
  // For example, at 200 % on 1920x1080 the right edge is 713+317=1030 against 960, so x becomes
  // 960-317=643 while y stays. With the taskbar at the bottom both axes move: 707 and 500-204=296.
  // At scale 1.5 on 947 the window stops at 629, one pixel short of 630.
  const Case cases[] = {
      {"fits", {713, 315, 317, 204}, {0, 0, 1920, 1040}, {713, 315, 317, 204}},
      {"fits exactly at the edge", {713, 315, 317, 204}, {0, 0, 1030, 519}, {713, 315, 317, 204}},
      {"200 % on 1920x1080: right edge", {713, 315, 317, 204}, {0, 0, 960, 540}, {643, 315, 317, 204}},
      {"150 % on 1280x1024: right edge", {713, 315, 317, 131}, {0, 0, 853, 682}, {536, 315, 317, 131}},
      {"taskbar at the bottom", {713, 315, 317, 204}, {0, 0, 1024, 500}, {707, 296, 317, 204}},  // both edges
      {"taskbar at the left", {10, 10, 317, 204}, {64, 0, 1024, 768}, {64, 10, 317, 204}},
      {"second screen to the right", {713, 315, 317, 204}, {1920, 0, 1280, 1024}, {1920, 315, 317, 204}},
      {"larger than the area: top-left inside", {713, 315, 1000, 800}, {0, 0, 800, 600}, {0, 0, 1000, 800}},
      {"fractional scale: clear of the rounded edge",
       {713, 315, 317, 131},
       {0, 0, 947, 720},
       {629, 315, 317, 131},
       1.5},
      {"fractional scale, fits", {713, 315, 317, 131}, {0, 0, 1280, 720}, {713, 315, 317, 131}, 1.5},
      {"whole scale: to the edge", {713, 315, 317, 131}, {0, 0, 960, 540}, {643, 315, 317, 131}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PlaceInside(c.window, c.available, c.scale), c.placed);
  }
}

TEST(WindowPlacement, DialogFolderIsTheProgramsUnlessItIsASystemFolder) {
  struct Case {
    const char* program;
    const char* expected;
  };
  // Only the binary folders themselves, with or without a trailing slash, fall back to the second
  // argument; a subfolder such as /usr/bin/vobisk, and the root, are kept.
  const Case cases[] = {
      {"/home/eng/tools/vobisk", "/home/eng/tools/vobisk"},
      {"/usr/bin", "/home/eng/images"},
      {"/usr/bin/", "/home/eng/images"},
      {"/usr/local/bin", "/home/eng/images"},
      {"/bin", "/home/eng/images"},
      {"/usr/bin/vobisk", "/usr/bin/vobisk"},  // a folder of its own, even under /usr/bin
      {"/opt/vobisk/bin", "/opt/vobisk/bin"},
      {"/", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(DialogFolder(c.program, "/home/eng/images"), c.expected);
  }
}

}  // namespace
}  // namespace vobisk
