// The status item of the running application on the simulated backend: what its menu shows as
// things change, and what its entries do to the engine.

#include <fstream>

#include "app_fixture.h"
#include "menu_text.h"

namespace raze::app::test {
namespace {

class Tray : public AppFixture {
 protected:
  // Two headsets already paired: one without a name or date, one with both.
  void pairTwo() {
    std::ofstream(dir_ / "paired.txt") << std::string(64, 'a') << "\t\t\n"
                                       << std::string(64, 'b') << "\tQuest 3\t2026-12-14\n";
  }
  std::string menu() const { return menuText(sim_.status.view.menu); }
  bool shows(const std::string& line) const {
    return menu().find(line + "\n") != std::string::npos;
  }
};

TEST_F(Tray, FollowsSharingAndFriends) {
  ASSERT_TRUE(launch());
  EXPECT_TRUE(shows("Stop sharing (off)"));
  EXPECT_FALSE(sim_.status.view.sharingGlyph);

  event(LINK_EVENT_CONNECTED, 0, 0, "kbps=20000");
  EXPECT_EQ(sim_.status.view.title, "Screen shared with the headset");
  EXPECT_TRUE(shows("Screen shared with the headset (off)"));
  EXPECT_TRUE(shows("Stop sharing"));
  EXPECT_TRUE(sim_.status.view.sharingGlyph);

  event(LINK_EVENT_DISCONNECTED, 0, 0, "bye");
  event(LINK_EVENT_FRIENDS_CHANGED, 3, 0, "Ana,Bo");
  EXPECT_TRUE(sim_.status.view.sharingGlyph);  // friends alone light it up
  EXPECT_EQ(sim_.status.view.label, " 3");
  EXPECT_TRUE(shows("Shared with 3 friends (Ana, Bo) {friends} (off)"));

  ASSERT_TRUE(sim_.status.choose("Stop sharing with friends"));
  sim_.loop.drain();
  EXPECT_TRUE(logged("friends: stopped from the menu"));
  EXPECT_EQ(sim_.status.view.label, "");
  EXPECT_FALSE(shows("Stop sharing with friends"));
  EXPECT_EQ(sim_.note.dismissed, 1);
}

TEST_F(Tray, FriendsSwitchSetsTheEngineUp) {
  AppOptions options;
  options.friends = FriendsConfig{640, 360, false};
  ASSERT_TRUE(launch(options));
  EXPECT_TRUE(shows("[x] Let friends in the room watch"));
  ASSERT_TRUE(sim_.status.choose("Let friends in the room watch"));
  EXPECT_FALSE(app_->core()->friendsConfig);
  EXPECT_TRUE(logged("friends: sharing off"));
  EXPECT_TRUE(shows("[ ] Let friends in the room watch"));
  ASSERT_TRUE(sim_.status.choose("Let friends in the room watch"));
  ASSERT_TRUE(app_->core()->friendsConfig);
  EXPECT_EQ(app_->core()->friendsConfig->width, 640);  // the picture given at start
  EXPECT_TRUE(logged("friends: sharing on, 640x360"));

  app_.reset();
  ASSERT_TRUE(launch());  // without --friends: off, and 1280×720 once turned on
  EXPECT_TRUE(shows("[ ] Let friends in the room watch"));
  ASSERT_TRUE(sim_.status.choose("Let friends in the room watch"));
  EXPECT_EQ(app_->core()->friendsConfig->width, 1280);
  EXPECT_EQ(app_->core()->friendsConfig->height, 720);
}

TEST_F(Tray, PairingWindowOpensWithANoticeAndClosesSilently) {
  pairTwo();  // with none paired the engine keeps the window open for a first headset
  ASSERT_TRUE(launch());
  EXPECT_TRUE(shows("[ ] Pair a headset"));
  ASSERT_TRUE(sim_.status.choose("Pair a headset"));
  EXPECT_EQ(link_pairing_open(app_->core()->host()), 1);
  ASSERT_EQ(sim_.dialogs.notices.size(), 1u);
  EXPECT_EQ(sim_.dialogs.notices[0].rfind("Pairing open for 5 minutes.\n\n", 0), 0u);
  EXPECT_TRUE(shows("[x] Pair a headset"));

  ASSERT_TRUE(sim_.status.choose("Pair a headset"));
  EXPECT_EQ(link_pairing_open(app_->core()->host()), 0);
  EXPECT_EQ(sim_.dialogs.notices.size(), 1u);  // closing tells nothing
  EXPECT_TRUE(shows("[ ] Pair a headset"));

  // Closed by the engine when its time is up: the once-a-second look sees it.
  ASSERT_TRUE(sim_.status.choose("Pair a headset"));
  link_open_pairing(app_->core()->host(), 0);
  EXPECT_TRUE(shows("[x] Pair a headset"));
  sim_.loop.advance(1.0);
  EXPECT_TRUE(shows("[ ] Pair a headset"));
}

TEST_F(Tray, ForgettingAsksFirst) {
  pairTwo();
  sim_.session.languages = {"fr_FR"};
  ASSERT_TRUE(launch());
  EXPECT_TRUE(shows("  Oublier Quest"));
  ASSERT_TRUE(sim_.status.choose("Oublier Quest 3 (2026-12-14)"));
  ASSERT_EQ(sim_.dialogs.asked.size(), 1u);
  EXPECT_EQ(sim_.dialogs.asked[0].message, "Oublier le casque « Quest 3 » ?");
  EXPECT_EQ(sim_.dialogs.asked[0].refuse, "Annuler");
  EXPECT_EQ(sim_.dialogs.asked[0].accept, "Oublier");
  ASSERT_TRUE(sim_.dialogs.answerQuestion(false));
  EXPECT_EQ(app_->core()->paired().size(), 2u);

  ASSERT_TRUE(sim_.status.choose("Oublier Quest"));
  EXPECT_EQ(sim_.dialogs.asked[1].message, "Oublier le casque «  » ?");
  ASSERT_TRUE(sim_.dialogs.answerQuestion(true));
  ASSERT_EQ(app_->core()->paired().size(), 1u);
  EXPECT_EQ(app_->core()->paired()[0].name, "Quest 3");
  EXPECT_FALSE(shows("  Oublier Quest"));
  EXPECT_TRUE(shows("  Oublier Quest 3 (2026-12-14)"));
}

TEST_F(Tray, SmallActions) {
  ASSERT_TRUE(launch());
  ASSERT_TRUE(sim_.status.choose("Check for Updates…"));
  ASSERT_EQ(sim_.dialogs.notices.size(), 1u);
  EXPECT_EQ(sim_.dialogs.notices[0].rfind("Mirethal Raze ", 0), 0u);
  EXPECT_NE(sim_.dialogs.notices[0].find(" is installed.\n\nIts updates come with its package"),
            std::string::npos);

  // The first run turned opening at login on.
  EXPECT_TRUE(shows("[x] Open at login"));
  ASSERT_TRUE(sim_.status.choose("Open at login"));
  EXPECT_FALSE(sim_.setup.loginOn);
  EXPECT_TRUE(shows("[ ] Open at login"));
  sim_.setup.loginError = "read-only folder";
  ASSERT_TRUE(sim_.status.choose("Open at login"));
  EXPECT_TRUE(logged("open at login: read-only folder"));
  EXPECT_TRUE(shows("[ ] Open at login"));

  event(LINK_EVENT_CONNECTED, 0, 0, "kbps=20000");
  event(LINK_EVENT_KEY, 30, 1);
  ASSERT_TRUE(sim_.status.choose("Headset's keyboard and mouse"));
  const auto& calls = sim_.input.calls;
  EXPECT_NE(std::find(calls.begin(), calls.end(), "key 30 up"), calls.end());  // none held
  const size_t count = calls.size();
  event(LINK_EVENT_KEY, 31, 1);  // and input is dropped now
  EXPECT_EQ(calls.size(), count);
  EXPECT_TRUE(shows("[ ] Headset's keyboard and mouse"));

  ASSERT_TRUE(sim_.status.choose("Quit"));
  EXPECT_EQ(app_->core()->host(), nullptr);
}

}  // namespace
}  // namespace raze::app::test
