/*
 * Checks ChooseDisplay, which turns a platform setting, an X display and a Wayland display into a
 * kind of display and a platform string to set. Also checks NoWindowNotice, which words the line
 * said when no window can be shown.
 */
#include "ui/display_choice.h"

#include <gtest/gtest.h>

namespace vobisk {
namespace {

// Order of precedence, as the rows fix it: a platform given by the caller wins and nothing is set.
// A Wayland display next to an X one also leaves Qt's own choice. X alone gets "xcb;offscreen",
// Wayland alone gets "wayland;offscreen", and neither gets "offscreen".
TEST(DisplayChoice, WhereTheWindowGoes) {
  using Kind = DisplayChoice::Kind;
  struct Case {
    const char *platform, *display, *wayland;
    Kind kind;
    std::string set;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, Kind::kNoDisplay, "offscreen"},
      {"", "", "", Kind::kNoDisplay, "offscreen"},  // empty counts as unset
      {nullptr, ":0", nullptr, Kind::kX11WithFallback, "xcb;offscreen"},
      {nullptr, ":0", "wayland-0", Kind::kAsConfigured, ""},  // Qt's own choice on a Wayland desktop
      // Pure Wayland: without Qt's plugin or a compositor that answers, no window (not an abort).
      {nullptr, nullptr, "wayland-0", Kind::kWaylandWithFallback, "wayland;offscreen"},
      {"offscreen", nullptr, nullptr, Kind::kAsConfigured, ""},  // the caller's choice stands
  };
  for (const Case& c : cases) {
    // A null pointer is printed as "-", because streaming a null char pointer is undefined.
    SCOPED_TRACE(testing::Message() << (c.platform ? c.platform : "-") << " " << (c.display ? c.display : "-"));
    const DisplayChoice choice = ChooseDisplay(c.platform, c.display, c.wayland);
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(choice.platform, c.set);
  }
}

// The kind chooses the reason given, the two display names are put into that reason, and runs
// chooses between the two endings. kAsConfigured yields an empty string, so nothing is said.
TEST(DisplayChoice, WhatIsSaidWhenThereIsNoWindow) {
  using Kind = DisplayChoice::Kind;
  struct Case {
    Kind kind;
    bool runs;
    std::string said;
  };
  const Case cases[] = {
      {Kind::kAsConfigured, true, ""},
      {Kind::kNoDisplay, false,
       "vobisk-update: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); nothing to do without /run\n"},
      {Kind::kNoDisplay, true,
       "vobisk-update: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); running /run without a window\n"},
      {Kind::kX11WithFallback, true,
       "vobisk-update: the display :7 cannot be reached; running /run without a window\n"},
      {Kind::kWaylandWithFallback, false,
       "vobisk-update: the Wayland display wayland-7 cannot be reached, or Qt's Wayland plugin is missing "
       "(qt6-wayland); nothing to do without /run\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    EXPECT_EQ(NoWindowNotice(c.kind, ":7", "wayland-7", c.runs), c.said);
  }
}

}  // namespace
}  // namespace vobisk
