// The status item's menu as the application's state makes it, without a panel.

#include <gtest/gtest.h>

#include "menu_cases.h"
#include "menu_text.h"

namespace raze::app::test {
namespace {

using platform::MenuEntry;

TEST(TrayView, ReadsAsDesignedInEveryCase) {
  for (const auto& c : menuCases()) {
    const auto view = trayView(c.state, Texts(c.french));
    EXPECT_EQ(menuText(view.menu), c.menu) << c.name;
    EXPECT_EQ(view.sharingGlyph, c.sharingGlyph) << c.name;
    EXPECT_EQ(view.label, c.label) << c.name;
    EXPECT_EQ(view.title, c.state.status) << c.name;
  }
}

const MenuEntry* entry(const std::vector<MenuEntry>& menu, const std::string& title) {
  for (const auto& e : menu) {
    if (e.title == title) return &e;
    if (const auto* inner = entry(e.submenu, title)) return inner;
  }
  return nullptr;
}

TEST(TrayView, DisabledEntriesDoNothingAndForgetNamesItsHeadset) {
  auto cases = menuCases();
  const auto idle = trayView(cases[0].state, Texts(false));
  EXPECT_EQ(entry(idle.menu, "Stop sharing")->action, kNoAction);
  EXPECT_EQ(entry(idle.menu, "No paired headset")->action, kNoAction);
  EXPECT_EQ(entry(idle.menu, "Statistics…")->action, kShowStatistics);
  EXPECT_EQ(entry(idle.menu, "Pair a headset")->action, kTogglePairing);

  const auto shared = trayView(cases[1].state, Texts(true));
  EXPECT_EQ(entry(shared.menu, "Arrêter le partage")->action, kStopSharing);
  EXPECT_EQ(entry(shared.menu, "Oublier Quest")->action, kForgetFirst + 0);
  EXPECT_EQ(entry(shared.menu, "Oublier Quest 3 (2026-12-14)")->action, kForgetFirst + 1);
}

TEST(FriendsText, CountAndCleanedNames) {
  const Texts en(false);
  EXPECT_EQ(en.friendsShared(2, "Ana, ,Bo "), "Shared with 2 friends (Ana, Bo)");
  EXPECT_EQ(en.friendsShared(2, " , "), "Shared with 2 friends");
  EXPECT_EQ(Texts(true).friendsShared(1, "Cy"), "Partagé avec 1 ami (Cy)");
}

}  // namespace
}  // namespace raze::app::test
