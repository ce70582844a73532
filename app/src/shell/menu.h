#pragma once
// The status item's glyph, label, title and menu, made from the application's state alone, so
// that every case can be checked without a panel.

#include <cstdint>
#include <string>
#include <vector>

#include "dialogs.h"
#include "link/link_core.h"
#include "texts/texts.h"

namespace raze::app {

// What a menu entry does when chosen; a forget entry carries kForgetFirst plus the headset's
// index in MenuState::paired.
enum MenuAction : int {
  kNoAction = 0,
  kStopSharing,
  kResumeSharing,
  kShowStatistics,
  kStopFriends,
  kToggleFriends,
  kToggleInput,
  kTogglePairing,
  kCheckUpdates,
  kToggleLogin,
  kShowPermissions,
  kQuit,
  kForgetFirst = 1000,
};

struct MenuState {
  std::string status;
  bool sharing = false;
  bool stopped = false;  // the user stopped sharing: headsets are kept out until resumed
  int64_t friends = 0;
  std::string friendNames;
  bool friendsOn = false;  // friend sharing is enabled
  bool inputOn = true;
  bool pairingOpen = false;
  std::vector<LinkCore::Paired> paired;
  bool openAtLogin = false;
  bool allGranted = false;
};

platform::TrayView trayView(const MenuState& state, const Texts& texts);

// What the welcome window offers in place of the menu when the desktop shows no tray icon:
// pairing, the paired headsets (to forget one) and Quit.
std::vector<platform::MenuEntry> windowActions(const MenuState& state, const Texts& texts);

}  // namespace raze::app
