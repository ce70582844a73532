// The status item as a panel sees it: registered with the panel's watcher, its glyph, label and
// title as properties, and its menu walked over dbusmenu, in every case of the menu's table.

#include "glib_main_loop.h"
#include "indicator_tray.h"
#include "menu_cases.h"
#include "menu_text.h"
#include "shell_desktop.h"
#include "test_tray_host.h"

namespace raze::platform::desktop {
namespace {

// A tray host is there: no display server's word is needed.
const DisplayServer kServer{};

using TrayPanel = ShellDesktop;

// Reads until the panel's copy shows `menu` (the menu follows the GTK one by signals).
std::optional<TrayReading> readUntil(TestTrayHost& host, const std::string& menu) {
  std::optional<TrayReading> last;
  const gint64 end = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (g_get_monotonic_time() < end) {
    auto reading = host.read();
    if (!test_support::spinUntilReady(reading)) break;
    last = reading.get();
    if (last && last->menu == menu) return last;
    test_support::spinUntil([] { return false; }, 0.05);
  }
  return last;
}

TEST_F(TrayPanel, ReadsTheMenuAsDesignedInEnglishAndFrench) {
  TestTrayHost host;
  ASSERT_TRUE(host.watching());
  GlibMainLoop loop;
  IndicatorTray tray(loop, kServer, "raze-test-tray");
  for (const auto& c : app::test::menuCases()) {
    tray.show(app::trayView(c.state, app::Texts(c.french)));
    const auto reading = readUntil(host, c.menu);
    ASSERT_TRUE(reading) << c.name << ": the item never registered or cannot be read";
    EXPECT_EQ(reading->menu, c.menu) << c.name;
    EXPECT_EQ(reading->iconName, c.sharingGlyph ? kSharingIcon : kIdleIcon) << c.name;
    EXPECT_EQ(reading->label, c.label) << c.name;
    EXPECT_EQ(reading->title, c.state.status) << c.name;
  }
}

TEST_F(TrayPanel, ADesktopWithoutATrayHostIsToldAndAPanelThatComesIsSeen) {
  GlibMainLoop loop;
  IndicatorTray tray(loop, kServer, "raze-test-tray", 0.3);
  std::vector<bool> shown;
  tray.onShown([&](bool s) { shown.push_back(s); });
  const auto c = app::test::menuCases()[0];
  tray.show(app::trayView(c.state, app::Texts(c.french)));
  // Nothing owns the watcher's name on this desktop: after the grace, not shown, once.
  ASSERT_TRUE(test_support::spinUntil([&] { return !shown.empty(); }));
  test_support::spinUntil([] { return false; }, 0.5);
  EXPECT_EQ(shown, std::vector<bool>{false});

  TestTrayHost host;  // a panel starts
  ASSERT_TRUE(host.watching());
  ASSERT_TRUE(test_support::spinUntil([&] { return shown.size() == 2; }));
  EXPECT_EQ(shown, (std::vector<bool>{false, true}));
}

TEST_F(TrayPanel, ChangesUpdateTheItemsWhereTheyAre) {
  TestTrayHost host;
  ASSERT_TRUE(host.watching());
  GlibMainLoop loop;
  IndicatorTray tray(loop, kServer, "raze-test-tray");
  auto c = app::test::menuCases()[2];  // one friend watching
  tray.show(app::trayView(c.state, app::Texts(c.french)));
  const auto before = readUntil(host, c.menu);
  ASSERT_TRUE(before && before->menu == c.menu);

  // The friend leaves and the status changes while the menu may be open: the rows that stay
  // keep their items (the panel updates them in place) and nothing jumps under the pointer.
  c.state.friends = 0;
  c.state.status = "Shared with Quest A";
  c.state.sharing = true;
  const auto view = app::trayView(c.state, app::Texts(c.french));
  tray.show(view);
  const auto after = readUntil(host, app::test::menuText(view.menu));
  ASSERT_TRUE(after && after->menu == app::test::menuText(view.menu));
  EXPECT_EQ(after->ids.count("Shared with 1 friend"), 0u);
  EXPECT_EQ(after->ids.at("Shared with Quest A"), before->ids.at("Waiting for the headset"));
  for (const std::string title : {"Let friends in the room watch", "Statistics…", "Quit",
                                  "Forget Quest 3 (2026-12-14)", "Pair a headset"}) {
    ASSERT_EQ(after->ids.count(title), 1u) << title;
    EXPECT_EQ(after->ids.at(title), before->ids.at(title)) << title;
  }
}

TEST_F(TrayPanel, AClickInThePanelReachesTheApplication) {
  TestTrayHost host;
  ASSERT_TRUE(host.watching());
  GlibMainLoop loop;
  IndicatorTray tray(loop, kServer, "raze-test-tray");
  std::vector<int> chosen;
  tray.onAction([&](int action) { chosen.push_back(action); });
  const auto c = app::test::menuCases()[1];  // with two headsets to forget
  tray.show(app::trayView(c.state, app::Texts(c.french)));
  const auto reading = readUntil(host, c.menu);
  ASSERT_TRUE(reading && reading->menu == c.menu);

  for (const std::string title :
       {"Quitter", "Oublier Quest 3 (2026-12-14)", "Appairer un casque"}) {
    ASSERT_EQ(reading->ids.count(title), 1u) << title;
    auto clicked = host.click(reading->ids.at(title));
    ASSERT_TRUE(test_support::spinUntilReady(clicked) && clicked.get()) << title;
  }
  ASSERT_TRUE(test_support::spinUntil([&] { return chosen.size() == 3; }));
  EXPECT_EQ(chosen, (std::vector<int>{app::kQuit, app::kForgetFirst + 1, app::kTogglePairing}));

  // A disabled entry does nothing.
  auto clicked = host.click(reading->ids.at("Partagé avec 3 amis (Ana, Bo)"));
  ASSERT_TRUE(test_support::spinUntilReady(clicked));
  test_support::spinUntil([] { return false; }, 0.3);
  EXPECT_EQ(chosen.size(), 3u);
}

}  // namespace
}  // namespace raze::platform::desktop
