// Which backend the session gets, and what the log says of why: the table of this build with
// its backends' makers and the session's offers swapped for stand-ins, with and without the
// Wayland backends.
#include "backend_choice.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace raze::platform::select {
namespace {

// Only the address matters: chooseBackend compares `make` with null and never calls it, so a maker
// that returns nothing still marks its row as built.
std::unique_ptr<Backend> notMade() { return nullptr; }
bool offered() { return true; }
bool notOffered() { return false; }

// `withWayland`: the Wayland-based backends are in the build; `offers`: mutter and KWin offer
// their interfaces.
std::vector<BackendRow> rows(bool withWayland, bool offers = true) {
  // A copy, because the real table is constant. Order, titles and `fits` stay those of the build,
  // so the cases exercise the real preferences.
  std::vector<BackendRow> out(backendRows().begin(), backendRows().end());
  for (auto& row : out) {
    const std::string name = row.name;
    row.make = &notMade;
    // A null maker is how a row says it is not built. X11 keeps its maker because it is the
    // fallback.
    if (!withWayland && name != "x11") row.make = nullptr;
    // Set even where this build lacks the backend and its `offered` is null, since null would mean
    // that fitting is enough.
    if (name == "gnome" || name == "kde") row.offered = offers ? &offered : &notOffered;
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
    // Last and defaulted, so that only the cases about a missing interface spell it out.
    bool offers = true;
  };
  const desktop::SessionType x11{"x11", "", ":0"};
  // DISPLAY is set here too, which shows that a Wayland row wins over X11 when both fit.
  const desktop::SessionType wayland{"wayland", "wayland-1", ":1", "sway"};
  const desktop::SessionType gnome{"wayland", "wayland-0", "", "ubuntu:GNOME"};
  const desktop::SessionType kde{"wayland", "wayland-0", ":1", "KDE"};
  // Without mutter's interface, the gnome row fits but is not offered, kde does not fit, wlroots
  // turns GNOME away, and portal takes the session. A named backend skips both questions: "gnome"
  // is taken in an X11 session with nothing offered.
  const Case cases[] = {
      {"compositor", wayland, "", true, "wlroots", "WAYLAND_DISPLAY=wayland-1", ""},
      {"session type alone",
       {"wayland", "", ""},
       "",
       true,
       "wlroots",
       "XDG_SESSION_TYPE=wayland",
       ""},
      {"gnome", gnome, "", true, "gnome",
       "XDG_CURRENT_DESKTOP=ubuntu:GNOME, mutter's remote-desktop interface", ""},
      {"gnome without mutter's interface", gnome, "", true, "portal",
       "WAYLAND_DISPLAY=wayland-0, XDG_CURRENT_DESKTOP=ubuntu:GNOME, the ScreenCast portal", "",
       false},
      {"kde", kde, "", true, "kde", "XDG_CURRENT_DESKTOP=KDE, KWin's protocols", ""},
      {"kde without KWin's protocols for us", kde, "", true, "portal",
       "WAYLAND_DISPLAY=wayland-0, XDG_CURRENT_DESKTOP=KDE, the ScreenCast portal", "", false},
      {"gnome on x11",
       {"x11", "", ":0", "GNOME"},
       "",
       true,
       "x11",
       "XDG_SESSION_TYPE=x11, DISPLAY=:0",
       ""},
      {"x11 session", x11, "", true, "x11", "XDG_SESSION_TYPE=x11, DISPLAY=:0", ""},
      {"no session at all", {}, "", true, "x11", "DISPLAY unset", ""},
      {"x11 named in wayland", wayland, "x11", true, "x11", "--backend x11", ""},
      {"wayland is wlroots", x11, "wayland", true, "wlroots", "--backend wayland", ""},
      {"gnome named without mutter", x11, "gnome", true, "gnome", "--backend gnome", "", false},
      {"portal named in gnome", gnome, "portal", true, "portal", "--backend portal", ""},
      {"kde named, not built", kde, "kde", false, "x11", "XDG_SESSION_TYPE=wayland, DISPLAY=:1",
       "built without the KDE backend; using X11"},
      {"wayland named, not built", x11, "wayland", false, "x11", "XDG_SESSION_TYPE=x11, DISPLAY=:0",
       "built without the Wayland (wlroots) backend; using X11"},
      {"wayland session, not built", wayland, "", false, "x11",
       "XDG_SESSION_TYPE=wayland, DISPLAY=:1", ""},
  };
  for (const auto& c : cases) {
    // Has to outlive `choice`, whose row points into this vector.
    const auto table = rows(c.withWayland, c.offers);
    const Choice choice = chooseBackend(table, c.session, c.forced);
    // Fatal, unlike the checks after it, because they dereference the row.
    ASSERT_NE(choice.row, nullptr) << c.name;
    EXPECT_EQ(choice.row->name, c.backend) << c.name;
    EXPECT_EQ(choice.why, c.why) << c.name;
    EXPECT_EQ(choice.warning, c.warning) << c.name;
  }
}

// chooseBackend takes rows.back() as its fallback without checking for an empty table or a null
// maker. A repeated name would hide the later row from --backend, since the first match decides.
TEST(BackendChoice, TheTableEndsWithX11AndNamesEachBackendOnce) {
  const auto table = backendRows();
  ASSERT_FALSE(table.empty());
  EXPECT_STREQ(table.back().name, "x11");
  EXPECT_NE(table.back().make, nullptr);
  std::set<std::string> names;
  // insert() gives false for a name already in the set, and the strings are compared by text, not
  // by pointer.
  for (const auto& row : table) EXPECT_TRUE(names.insert(row.name).second) << row.name;
}

}  // namespace
}  // namespace raze::platform::select
