#pragma once
// The application: started once, it owns the engine and acts on every engine event on the
// main thread; at the end it stops sharing and frees the engine.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "link/link_core.h"
#include "platform.h"
#include "screens/host_info.h"
#include "screens/screens.h"
#include "sharing/sharing.h"
#include "shell/menu.h"
#include "shell/onboarding.h"
#include "stats/statistics.h"
#include "texts/texts.h"

namespace raze::app {

struct AppOptions {
  uint16_t port = 45998;
  std::optional<FriendsConfig> friends;  // friend sharing on, with this picture
  bool openPairing = false;              // let a new headset pair for the first 5 minutes
  bool welcome = false;                  // show the onboarding window even when nothing lacks
  bool logToFiles = true;                // off in tests, which watch the output themselves
};

class App {
 public:
  App(platform::Platform& platform, AppOptions options, StreamFactory makeStream);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // False when the start was refused (another copy runs, or the port is taken); the user has
  // been told and the program should end.
  bool launch();
  // Stops sharing and frees the engine; later calls do nothing.
  void terminate();
  void handle(const LinkEventValue& event);

  const std::string& status() const { return status_; }
  bool sharing() const { return sharing_; }
  int64_t friends() const { return friends_; }
  bool stopped() const { return stopped_; }
  LinkCore* core() const { return core_.get(); }
  Sharing& sharingControl() { return sharingControl_; }
  std::string hostInfoFor(const HeadsetHello& hello);

 private:
  void connected(const std::string& text, const HeadsetHello& hello);
  void gone(const std::string& reason);
  std::string connectedStatus() const;
  void stopSharing();
  void resumeSharing();
  void showStatistics();
  StatisticsSample statisticsSample() const;
  void inject(const LinkEventValue& event);
  void option(int32_t number, int32_t value);
  void otherVersion(int32_t headset, int32_t ours);
  void friendsChanged(int32_t count, const std::string& names);
  void askPairing(const std::array<uint8_t, 4>& sid, const std::string& name, uint32_t code);
  void refreshIcon();
  // The status item, its menu and the onboarding window (tray.cpp, pairing.cpp).
  void startShell();
  void stopShell();
  void tellAlreadyRunning();
  void tellStartFailure(int32_t failure);
  void tellIfKeyReplaced();
  void trayShown(bool shown);
  MenuState menuState() const;
  void menuAction(int action);
  void togglePairing();
  void forgetHeadset(const LinkCore::Paired& headset);
  void enableFriends(const FriendsConfig& config);
  void disableFriends();

  platform::Platform& platform_;
  AppOptions options_;
  Texts texts_;
  Screens screens_;
  std::atomic<bool> hevcFailed_{false};
  HostInfoSources hostInfo_;
  std::unique_ptr<LinkCore> core_;
  OutputMute outputMute_;
  Sharing sharingControl_;

  std::string status_;
  bool sharing_ = false;
  // "Stop sharing" keeps headsets out until "Resume sharing"; read by the engine's thread.
  std::atomic<bool> stopped_{false};
  bool inputOn_ = true;
  bool asking_ = false;
  bool askedInput_ = false;
  int64_t friends_ = 0;
  std::string friendNames_;
  Onboarding onboarding_{platform_, texts_};
  Statistics statistics_{platform_, texts_, [this] { return statisticsSample(); }};
  std::vector<LinkCore::Paired> menuPaired_;  // the headsets the menu shows, for its actions
  std::optional<platform::MainLoop::TimerId> pairingWatch_;  // while the pairing window is open
  bool terminated_ = false;
  bool toldNoTray_ = false;
  // Answers that arrive after the application is gone find it gone through this.
  std::shared_ptr<App*> self_;
};

}  // namespace raze::app
