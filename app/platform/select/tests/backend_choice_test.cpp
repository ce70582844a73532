// Which backend the session gets, and what the log says of why: the table of this build with
// its backends' makers swapped for stand-ins, with and without the Wayland backend.
#include "backend_choice.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace raze::platform::select {
namespace {

std::unique_ptr<Backend> notMade() { return nullptr; }

std::vector<BackendRow> rows(bool withWayland) {
  std::vector<BackendRow> out(backendRows().begin(), backendRows().end());
  for (auto& row : out) row.make = &notMade;
  if (!withWayland) {
    for (auto& row : out) {
      if (std::string(row.name) == "wayland") row.make = nullptr;
    }
  }
  return out;
}

TEST(BackendChoice, FollowsTheSessionUnlessTheCommandLineNamesOne) {
  struct Case {
    const char* name;
    desktop::SessionType session;
    std::string forced;
    bool withWayland;
    std::string backend, why, warning;
  };
  const desktop::SessionType x11{"x11", "", ":0"};
  const desktop::SessionType wayland{"wayland", "wayland-1", ":1"};
  const Case cases[] = {
      {"compositor", wayland, "", true, "wayland", "WAYLAND_DISPLAY=wayland-1", ""},
      {"session type alone",
       {"wayland", "", ""},
       "",
       true,
       "wayland",
       "XDG_SESSION_TYPE=wayland",
       ""},
      {"x11 session", x11, "", true, "x11", "XDG_SESSION_TYPE=x11, DISPLAY=:0", ""},
      {"no session at all", {}, "", true, "x11", "DISPLAY unset", ""},
      {"x11 named in wayland", wayland, "x11", true, "x11", "--backend x11", ""},
      {"wayland named in x11", x11, "wayland", true, "wayland", "--backend wayland", ""},
      {"wayland named, not built", x11, "wayland", false, "x11", "XDG_SESSION_TYPE=x11, DISPLAY=:0",
       "built without the Wayland backend; using X11"},
      {"wayland session, not built", wayland, "", false, "x11",
       "XDG_SESSION_TYPE=wayland, DISPLAY=:1", ""},
  };
  for (const auto& c : cases) {
    const auto table = rows(c.withWayland);
    const Choice choice = chooseBackend(table, c.session, c.forced);
    ASSERT_NE(choice.row, nullptr) << c.name;
    EXPECT_EQ(choice.row->name, c.backend) << c.name;
    EXPECT_EQ(choice.why, c.why) << c.name;
    EXPECT_EQ(choice.warning, c.warning) << c.name;
  }
}

TEST(BackendChoice, TheTableEndsWithX11AndNamesEachBackendOnce) {
  const auto table = backendRows();
  ASSERT_FALSE(table.empty());
  EXPECT_STREQ(table.back().name, "x11");
  EXPECT_NE(table.back().make, nullptr);
  std::set<std::string> names;
  for (const auto& row : table) EXPECT_TRUE(names.insert(row.name).second) << row.name;
}

}  // namespace
}  // namespace raze::platform::select
