#include "ui/display_choice.h"

#include <gtest/gtest.h>

namespace vobisk {
namespace {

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
      {nullptr, nullptr, "wayland-0", Kind::kAsConfigured, ""},
      {"offscreen", nullptr, nullptr, Kind::kAsConfigured, ""},  // the caller's choice stands
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.platform ? c.platform : "-") << " " << (c.display ? c.display : "-"));
    const DisplayChoice choice = ChooseDisplay(c.platform, c.display, c.wayland);
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(choice.platform, c.set);
  }
}

}  // namespace
}  // namespace vobisk
