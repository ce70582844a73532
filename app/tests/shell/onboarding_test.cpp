// The onboarding window and the permissions behind it, on the simulated backend: when it
// opens, what its steps show, what their buttons change, and what is put back.

#include <fstream>

#include "app_fixture.h"
#include "menu_text.h"

namespace raze::app::test {
namespace {

class Welcome : public AppFixture {
 protected:
  void firstRunDone() { std::ofstream(dir_ / "first-run.txt") << "1"; }
  const platform::OnboardingView& window() const { return *sim_.dialogs.onboarding; }
  bool shows(const std::string& line) const {
    return menuText(sim_.status.view.menu).find(line + "\n") != std::string::npos;
  }
};

TEST_F(Welcome, FirstRunOpensItAndTheProgramAtLogin) {
  ASSERT_TRUE(launch());
  EXPECT_TRUE(sim_.dialogs.onboardingShown);
  EXPECT_TRUE(sim_.setup.loginOn);
  EXPECT_TRUE(logged("open at login: on"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "first-run.txt"));
  // Everything but the network: the closing button still says later.
  EXPECT_EQ(window().done, "Later");
  ASSERT_EQ(window().steps.size(), 3u);
  EXPECT_TRUE(window().steps[0].granted);
  EXPECT_TRUE(window().steps[1].granted);
  EXPECT_FALSE(window().steps[2].granted);
  EXPECT_TRUE(sim_.dialogs.chooseOnboarding(platform::Dialogs::kOnboardingDone));
  EXPECT_FALSE(sim_.dialogs.onboardingShown);
}

TEST_F(Welcome, LaterRunsOpenItOnlyWhenSomethingNeededLacksOrWhenAsked) {
  firstRunDone();
  ASSERT_TRUE(launch());
  EXPECT_FALSE(sim_.dialogs.onboarding);
  app_.reset();

  AppOptions welcome;
  welcome.welcome = true;
  ASSERT_TRUE(launch(welcome));
  EXPECT_TRUE(sim_.dialogs.onboardingShown);
  EXPECT_TRUE(logged("permissions missing: screen true, accessibility true"));
  app_.reset();

  sim_.dialogs.onboarding.reset();
  sim_.setup.desktop = {false, true, true, false};  // a Wayland session
  sim_.session.languages = {"fr"};
  ASSERT_TRUE(launch());
  EXPECT_TRUE(logged("permissions missing: screen false, accessibility true"));
  ASSERT_TRUE(sim_.dialogs.onboarding);
  EXPECT_EQ(window().steps[0].title, "Capture de l'écran");
  EXPECT_EQ(window().steps[0].detail,
            "Demande une session X11 pour l'instant : déconnecte-toi et choisis la session X11 "
            "(Xorg).");
  EXPECT_TRUE(sim_.dialogs.chooseOnboarding(0));  // explains, cannot fix
  ASSERT_EQ(sim_.dialogs.notices.size(), 1u);
  EXPECT_EQ(sim_.dialogs.notices[0].rfind("Pour montrer ton écran dans le casque", 0), 0u);
}

TEST_F(Welcome, StepsChangeTheDesktopAndTheWindowFollowsWithinASecond) {
  sim_.setup.desktop.accessibilityBus = false;
  ASSERT_TRUE(launch());
  EXPECT_FALSE(window().steps[1].granted);
  EXPECT_TRUE(shows("Permissions to give… {warning}"));

  EXPECT_TRUE(sim_.dialogs.chooseOnboarding(1));
  EXPECT_EQ(sim_.setup.busChanges, std::vector<bool>{true});
  EXPECT_TRUE(window().steps[1].granted);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "accessibility-bus.txt"));

  EXPECT_TRUE(sim_.dialogs.chooseOnboarding(2));
  EXPECT_EQ(sim_.setup.probes, 1);
  EXPECT_TRUE(window().steps[2].granted);
  EXPECT_EQ(window().done, "Done");
  EXPECT_TRUE(shows("Permissions…"));

  // Changed outside while the window is up: seen at the next second.
  sim_.setup.desktop.input = false;
  sim_.loop.advance(1.0);
  EXPECT_FALSE(window().steps[1].granted);
  EXPECT_EQ(window().done, "Later");

  // What the step turned on is turned off at the end.
  app_->terminate();
  EXPECT_EQ(sim_.setup.busChanges, (std::vector<bool>{true, false}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "accessibility-bus.txt"));
}

TEST_F(Welcome, TheNetworkIsAllowedOnlyWhenNothingBlocksItOrAHeadsetGotIn) {
  sim_.setup.block = platform::NetworkBlock{"ufw", "sudo ufw allow 45998/udp"};
  ASSERT_TRUE(launch());
  EXPECT_TRUE(logged("network: ufw blocks UDP port " + std::to_string(port_) +
                     "; to open it: sudo ufw allow 45998/udp"));
  EXPECT_TRUE(sim_.dialogs.chooseOnboarding(2));
  EXPECT_EQ(sim_.setup.probes, 1);
  EXPECT_FALSE(window().steps[2].granted);
  EXPECT_EQ(window().steps[2].detail, "The firewall (ufw) blocks UDP port " +
                                          std::to_string(port_) +
                                          ". Open it with:\nsudo ufw allow 45998/udp");
  ASSERT_EQ(sim_.dialogs.notices.size(), 1u);
  EXPECT_NE(sim_.dialogs.notices[0].find("sudo ufw allow 45998/udp"), std::string::npos);

  // Opened: the next look finds nothing in the way.
  sim_.setup.block.reset();
  EXPECT_TRUE(sim_.dialogs.chooseOnboarding(2));
  EXPECT_TRUE(window().steps[2].granted);
  app_.reset();

  // No network at all: the datagram cannot leave, so nothing is allowed yet.
  sim_.dialogs.onboarding.reset();
  sim_.setup.probeError = "nothing sent to 255.255.255.255: Network is unreachable";
  AppOptions welcome;
  welcome.welcome = true;
  ASSERT_TRUE(launch(welcome));
  EXPECT_TRUE(sim_.dialogs.chooseOnboarding(2));
  EXPECT_FALSE(window().steps[2].granted);
  EXPECT_EQ(window().steps[2].detail,
            "No network reaches this computer: connect it to the Wi-Fi your headset is on.");

  // A headset that connects proves the way, and it is remembered.
  sim_.setup.block = platform::NetworkBlock{"nftables", "sudo nft insert rule ..."};
  event(LINK_EVENT_CONNECTED, 0, 0, "");
  EXPECT_TRUE(window().steps[2].granted);
  EXPECT_EQ(sim_.defaults.values["localNetworkAsked"], "true");
}

TEST_F(Welcome, TheFirstStartSaysItOpensAtLoginWithASwitch) {
  sim_.session.languages = {"fr_FR"};
  ASSERT_TRUE(launch());
  EXPECT_EQ(window().login,
            "Mirethal Raze s'ouvre maintenant à la connexion, pour que ton casque le trouve.");
  EXPECT_TRUE(window().loginOn);
  EXPECT_TRUE(sim_.dialogs.chooseOnboarding(platform::Dialogs::kOnboardingLogin));
  EXPECT_FALSE(sim_.setup.loginOn);
  EXPECT_FALSE(window().loginOn);
  EXPECT_TRUE(sim_.dialogs.chooseOnboarding(platform::Dialogs::kOnboardingLogin));
  EXPECT_TRUE(sim_.setup.loginOn);
  app_.reset();

  // Later starts changed nothing: no such line.
  sim_.dialogs.onboarding.reset();
  AppOptions welcome;
  welcome.welcome = true;
  ASSERT_TRUE(launch(welcome));
  EXPECT_TRUE(window().login.empty());
}

TEST_F(Welcome, WithoutATrayTheWindowOffersTheMenu) {
  firstRunDone();
  ASSERT_TRUE(launch());
  sim_.status.panelShows(false);
  sim_.status.panelShows(false);
  const auto lines = log();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("no tray icon: ", 0) == 0; }),
            1);
  ASSERT_EQ(sim_.note.shown.size(), 1u);
  EXPECT_EQ(sim_.note.shown[0],
            "Mirethal Raze is running, but this desktop shows no tray icons. Start Mirethal Raze "
            "again from your applications to open its window.");

  // Started again, the window comes with the menu's actions (pairing is open while nothing is
  // paired).
  sim_.setup.startAgain();
  ASSERT_TRUE(sim_.dialogs.onboardingShown);
  EXPECT_EQ(menuText(window().actions),
            "[x] Pair a headset\n"
            "Paired headsets ▸\n"
            "  No paired headset (off)\n"
            "Quit\n");
  // A panel came: the menu is there again; and gone again, the window offers it again without
  // telling twice.
  sim_.status.panelShows(true);
  EXPECT_TRUE(window().actions.empty());
  sim_.status.panelShows(false);
  EXPECT_FALSE(window().actions.empty());
  EXPECT_EQ(sim_.note.shown.size(), 1u);

  // Its buttons do what the menu's entries do.
  EXPECT_TRUE(sim_.dialogs.chooseOnboarding(platform::Dialogs::kOnboardingAction + kQuit));
  EXPECT_EQ(app_->core()->host(), nullptr);
}

// A desktop that asks the user itself before sharing the screen (the portal's dialog).
TEST_F(Welcome, ADesktopThatAsksFirstIsAskedFromTheWindowAndAgainWhenItForgets) {
  using platform::ScreenConsent;
  firstRunDone();
  sim_.setup.desktop.screenConsent = ScreenConsent::notAsked;
  ASSERT_TRUE(launch());
  EXPECT_TRUE(logged("permissions missing: screen false, accessibility true"));
  ASSERT_TRUE(sim_.dialogs.onboarding);
  EXPECT_FALSE(window().steps[0].granted);
  EXPECT_EQ(window().steps[0].detail.rfind("Your desktop asks once which screen to share", 0), 0u);

  // Said no in the desktop's dialog: the step says how to share again.
  sim_.setup.consentError = "screen sharing was declined in the desktop's dialog";
  EXPECT_TRUE(sim_.dialogs.chooseOnboarding(0));
  EXPECT_EQ(sim_.setup.consentAsks, 1);
  EXPECT_TRUE(logged("screen consent: screen sharing was declined in the desktop's dialog"));
  EXPECT_FALSE(window().steps[0].granted);
  EXPECT_EQ(window().steps[0].detail.rfind("Your desktop no longer shares your screen", 0), 0u);
  EXPECT_TRUE(sim_.dialogs.notices.empty());

  sim_.setup.consentError.reset();
  EXPECT_TRUE(sim_.dialogs.chooseOnboarding(0));
  EXPECT_TRUE(window().steps[0].granted);
  EXPECT_EQ(window().steps[0].detail, "To show your screen and sound in the headset.");
  EXPECT_TRUE(sim_.dialogs.chooseOnboarding(0));  // granted: nothing more to ask
  EXPECT_EQ(sim_.setup.consentAsks, 2);
  EXPECT_TRUE(sim_.dialogs.chooseOnboarding(platform::Dialogs::kOnboardingDone));

  // A share that ends for another reason leaves the window closed; one that ends because the
  // desktop forgot the consent opens it at the step.
  event(LINK_EVENT_CONNECTED, 0, 0, "kbps=20000");
  event(LINK_EVENT_DISCONNECTED, 0, 0, "bye");
  EXPECT_FALSE(sim_.dialogs.onboardingShown);
  event(LINK_EVENT_CONNECTED, 0, 0, "kbps=20000");
  sim_.setup.desktop.screenConsent = ScreenConsent::refused;
  event(LINK_EVENT_DISCONNECTED, 0, 0, "capture stopped: the consent was refused");
  EXPECT_TRUE(sim_.dialogs.onboardingShown);
  EXPECT_TRUE(logged("screen capture: the desktop's consent is needed again"));
  EXPECT_FALSE(window().steps[0].granted);
}

// GNOME's own interface asks the user nothing: the window's steps say that allowing there is the
// consent, and that the screen lock stops the sharing.
TEST_F(Welcome, WhereTheDesktopAsksNothingTheStepsAreTheConsent) {
  using platform::ScreenConsent;
  firstRunDone();
  sim_.setup.desktop.screenConsent = ScreenConsent::notAsked;
  sim_.setup.desktop.ownConsent = true;
  ASSERT_TRUE(launch());
  ASSERT_TRUE(sim_.dialogs.onboarding);
  EXPECT_FALSE(window().steps[0].granted);
  EXPECT_EQ(window().steps[0].detail.rfind("GNOME lets Mirethal Raze share your screen without "
                                           "asking you: allowing it here is your consent",
                                           0),
            0u);
  EXPECT_NE(window().steps[1].detail.find("pass through the clipboard, which is put back"),
            std::string::npos);
  EXPECT_TRUE(sim_.dialogs.chooseOnboarding(0));
  EXPECT_EQ(sim_.setup.consentAsks, 1);
  EXPECT_TRUE(window().steps[0].granted);
  EXPECT_EQ(window().steps[0].detail,
            "To show your screen and sound in the headset. Locking the screen stops the sharing "
            "until you unlock it.");
}

// A Wayland desktop whose compositor offers applications no virtual pointer or keyboard.
TEST_F(Welcome, WithoutVirtualInputTheInputStepSaysAnX11SessionIsNeeded) {
  firstRunDone();
  sim_.setup.desktop.input = false;
  sim_.setup.desktop.inputNeedsX11 = true;
  ASSERT_TRUE(launch());
  ASSERT_TRUE(sim_.dialogs.onboarding);
  EXPECT_FALSE(window().steps[1].granted);
  EXPECT_EQ(window().steps[1].detail.rfind("Needs an X11 session on this desktop for now", 0), 0u);
  EXPECT_TRUE(sim_.dialogs.chooseOnboarding(1));  // explains, cannot fix
  ASSERT_EQ(sim_.dialogs.notices.size(), 1u);
  EXPECT_NE(sim_.dialogs.notices[0].find("it offers applications no virtual pointer or keyboard"),
            std::string::npos);
  EXPECT_TRUE(sim_.setup.busChanges.empty());
}

TEST_F(Welcome, AHeadsetProvesTheNetworkAndACrashedRunIsRepaired) {
  std::ofstream(dir_ / "accessibility-bus.txt") << "1";  // left by a run that crashed
  ASSERT_TRUE(launch());
  EXPECT_EQ(sim_.setup.busChanges, std::vector<bool>{false});
  EXPECT_FALSE(std::filesystem::exists(dir_ / "accessibility-bus.txt"));
  EXPECT_FALSE(window().steps[2].granted);
  event(LINK_EVENT_CONNECTED, 0, 0, "kbps=20000");
  EXPECT_TRUE(window().steps[2].granted);
}

TEST_F(Welcome, StartingTheProgramAgainShowsTheWindowOfTheRunningCopy) {
  firstRunDone();
  ASSERT_TRUE(launch());
  EXPECT_FALSE(sim_.dialogs.onboarding);
  sim_.setup.startAgain();
  EXPECT_TRUE(sim_.dialogs.onboardingShown);

  // The refused copy: the running one answered, so it only says so in its output.
  platform::sim::SimPlatform second;
  second.session.dir = dir_ / "second";
  second.session.otherCopyRuns = true;
  second.setup.runningCopyAnswers = true;
  auto secondPlatform = second.platform();
  AppOptions options;
  options.logToFiles = false;
  App other(secondPlatform, options, recordingStreams(std::make_shared<StreamLog>()));
  EXPECT_FALSE(other.launch());
  EXPECT_TRUE(second.dialogs.notices.empty());
  EXPECT_TRUE(logged("Mirethal Raze is already running: its icon is in the panel."));
}

TEST_F(Welcome, ARefusedCopyLeavesTheRunningCopysAccessibilityBusOn) {
  // The running copy turned the bus on for its session and wrote it down in the shared folder.
  std::ofstream(dir_ / "accessibility-bus.txt") << "1";
  platform::sim::SimPlatform second;
  second.session.dir = dir_;
  second.session.otherCopyRuns = true;
  second.setup.runningCopyAnswers = true;
  auto secondPlatform = second.platform();
  AppOptions options;
  options.logToFiles = false;
  {
    App other(secondPlatform, options, recordingStreams(std::make_shared<StreamLog>()));
    EXPECT_FALSE(other.launch());
    other.terminate();
  }
  EXPECT_TRUE(second.setup.busChanges.empty());
  EXPECT_TRUE(std::filesystem::exists(dir_ / "accessibility-bus.txt"));
}

}  // namespace
}  // namespace raze::app::test
