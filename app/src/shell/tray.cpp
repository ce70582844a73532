// The status item and its menu: what they show, rebuilt on every change, and what the menu's
// entries do.
#include "log/log.h"
#include "shell/app.h"

namespace raze::app {

// Connects the status item, the welcome window and later starts of the program to this App. The
// callbacks given to the platform hold `self_` weakly and test the pointer inside it too, so one
// that fires after the App is gone does nothing.
void App::startShell() {
  std::weak_ptr<App*> weak = self_;
  platform_.status.onAction([weak](int action) {
    if (auto app = weak.lock(); app && *app) (*app)->menuAction(action);
  });
  onboarding_.onChange([this] { refreshIcon(); });
  // Where no panel shows the item, the welcome window offers what its menu would.
  onboarding_.offerMenu([this] { return windowActions(menuState(), texts_); },
                        [weak](int action) {
                          if (auto app = weak.lock(); app && *app) (*app)->menuAction(action);
                        });
  platform_.status.onShown([weak](bool shown) {
    if (auto app = weak.lock(); app && *app) (*app)->trayShown(shown);
  });
  // Launched after the handlers are set, so that a permission change or a menu choice arising from
  // it finds them in place.
  onboarding_.launch(options_.welcome);
  // The panel may show no icon at all: starting the program again brings the window up.
  platform_.setup.listenForNewStarts([weak] {
    if (auto app = weak.lock(); app && *app) {
      logLine("started again: showing the welcome window");
      (*app)->onboarding_.show();
    }
  });
  refreshIcon();
}

// May run more than once, as the icon comes and goes; `toldNoTray_` limits the log line and the
// note to the first time it is missing.
void App::trayShown(bool shown) {
  // Done before the early return, so that an icon that appears later also takes the menu's actions
  // out of the window.
  onboarding_.menuOffered(!shown);
  if (shown || toldNoTray_) return;
  toldNoTray_ = true;
  logLine(
      "no tray icon: this desktop has no StatusNotifierItem host; starting the program "
      "again opens its window");
  platform_.note.show(texts_.noTray());
}

// Ends the repeating look at the pairing window and undoes what the permission steps changed for
// this session.
void App::stopShell() {
  if (pairingWatch_) platform_.loop.cancel(*pairingWatch_);
  pairingWatch_.reset();
  onboarding_.restore();
}

void App::tellAlreadyRunning() {
  // The running copy shows its window; a modal notice here would only say it twice.
  if (platform_.setup.tellRunningCopy()) {
    logLine(texts_.alreadyRunning());
    return;
  }
  // Reached when the running copy could not be told, so the user learns it from this copy instead.
  platform_.dialogs.notice(texts_.alreadyRunning());
}

// Collects what the menu shows at this moment. With no host, friends and pairing read as off and
// the paired list stays empty. Opening at login is asked from the platform each time, so the menu
// shows the actual setting, not the last one requested.
MenuState App::menuState() const {
  MenuState s;
  s.status = status_;
  s.sharing = sharing_;
  s.stopped = stopped_;
  s.friends = friends_;
  s.friendNames = friendNames_;
  s.inputOn = inputOn_;
  LinkHost* host = core_ ? core_->host() : nullptr;
  // A host exists only with a core, so testing `host` also guards the use of `core_`.
  s.friendsOn = host && core_->friendsConfig.has_value();
  s.pairingOpen = host && link_pairing_open(host) != 0;
  if (host) s.paired = core_->paired();
  s.openAtLogin = platform_.setup.openAtLogin();
  s.allGranted = onboarding_.permissions().allGranted();
  return s;
}

void App::refreshIcon() {
  auto state = menuState();
  platform_.status.show(trayView(state, texts_));
  // Keeps the list the menu was just built from. menuAction() turns an entry's number into an
  // index in it, so a click forgets the headset that was displayed even if the core's list has
  // changed since. It is moved only after trayView() has read it.
  menuPaired_ = std::move(state.paired);
  onboarding_.refresh();
  // The engine closes the pairing window by itself when its time is up, and headsets pair
  // meanwhile: look again every second while it is open.
  if (state.pairingOpen && !pairingWatch_) {
    std::weak_ptr<App*> weak = self_;
    // One timer at most: it is made only when none is held, and its tick comes back through this
    // method, which cancels it once pairing has closed.
    pairingWatch_ = platform_.loop.every(1.0, [weak] {
      if (auto app = weak.lock(); app && *app) (*app)->refreshIcon();
    });
  } else if (!state.pairingOpen && pairingWatch_) {
    // This can run inside the timer's own tick.
    platform_.loop.cancel(*pairingWatch_);
    pairingWatch_.reset();
  }
}

// Carries out an entry chosen in the tray menu or in the welcome window, then redraws both through
// refreshIcon().
void App::menuAction(int action) {
  LinkHost* host = core_ ? core_->host() : nullptr;
  switch (action) {
    case kStopSharing:
      stopSharing();
      break;
    case kResumeSharing:
      resumeSharing();
      break;
    case kShowStatistics:
      showStatistics();
      break;
    case kStopFriends:
      logLine("friends: stopped from the menu");
      // Ends the friends' watching but leaves `friendsConfig` set, so the menu still shows the
      // feature as on. disableFriends() is what clears it.
      if (host) link_end_guests(host);
      friends_ = 0;
      friendNames_.clear();
      platform_.note.dismiss();
      break;
    case kToggleFriends:
      if (host && core_->friendsConfig) {
        disableFriends();
      } else {
        // Uses the size from --friends if one was given, else 1280x720.
        enableFriends(options_.friends.value_or(FriendsConfig{1280, 720, false}));
      }
      break;
    case kToggleInput:
      inputOn_ = !inputOn_;
      if (!inputOn_) sharingControl_.input().releaseAll();  // nothing stays held
      break;
    case kTogglePairing:
      togglePairing();
      break;
    case kCheckUpdates:
      platform_.dialogs.notice(texts_.updatesFromPackage(RAZE_VERSION));
      break;
    case kToggleLogin:
      // A returned value is the error. The setting is read again by the refresh below, so a failed
      // change leaves the menu as it was.
      if (auto error = platform_.setup.setOpenAtLogin(!platform_.setup.openAtLogin())) {
        logLine("open at login: " + *error);
      }
      break;
    case kShowPermissions:
      onboarding_.show();
      break;
    case kQuit:
      terminate();
      platform_.loop.quit();
      // Returns without the refresh, since the App has just been terminated.
      return;
    default:
      // Entries from kForgetFirst on stand for paired headsets: kForgetFirst + 1 is index 1. The
      // first test keeps a negative difference from being cast to a huge index; numbers past the
      // list are ignored.
      if (action >= kForgetFirst &&
          static_cast<size_t>(action - kForgetFirst) < menuPaired_.size()) {
        forgetHeadset(menuPaired_[static_cast<size_t>(action - kForgetFirst)]);
      }
      break;
  }
  refreshIcon();
}

// Sets `stopped_` before disconnecting, so that anything the disconnect triggers already sees
// sharing as stopped. The redraw is left to menuAction().
void App::stopSharing() {
  if (stopped_) return;
  stopped_ = true;
  logLine("sharing stopped from the menu: headsets are kept out until it is resumed");
  status_ = texts_.stopped();
  if (core_ && core_->host()) link_disconnect(core_->host());
}

void App::resumeSharing() {
  if (!stopped_) return;
  stopped_ = false;
  logLine("sharing resumed from the menu");
  // A share that is still up keeps its own status text.
  if (!sharing_) status_ = texts_.waiting();
}

void App::showStatistics() { statistics_.show(); }

StatisticsSample App::statisticsSample() const {
  StatisticsSample s;
  s.at = platform_.loop.now();
  s.connected = sharing_;
  LinkHost* host = core_ ? core_->host() : nullptr;
  if (sharing_) s.streams = sharingControl_.figures();
  // Rates are stored in stream order, so rates[i] belongs to streams[i]. Each starts zeroed.
  for (size_t i = 0; i < s.streams.size(); ++i) {
    LinkRate rate{};
    link_rate(host, static_cast<int32_t>(i), &rate);
    s.rates.push_back(rate);
  }
  if (friends_ > 0) link_guest_plan(host, &s.friends);
  size_t start = 0;
  while (start < friendNames_.size()) {
    size_t comma = friendNames_.find(',', start);
    // The last name has no comma after it, so it runs to the end; `start` then passes the size and
    // the loop ends. Names are trimmed and blank ones dropped: "a, ,b " gives "a" and "b".
    if (comma == std::string::npos) comma = friendNames_.size();
    const auto piece = friendNames_.substr(start, comma - start);
    const auto first = piece.find_first_not_of(" \t");
    if (first != std::string::npos) {
      s.friendNames.push_back(piece.substr(first, piece.find_last_not_of(" \t") - first + 1));
    }
    start = comma + 1;
  }
  return s;
}

void App::enableFriends(const FriendsConfig& config) {
  if (!core_ || !core_->host()) return;
  link_enable_guests(core_->host(), config.hevc ? "hevc" : "h264",
                     static_cast<uint32_t>(config.width), static_cast<uint32_t>(config.height), 60,
                     15000, 0, 0);
  // From here on menuState() reports friends as on, and the next toggle turns them off.
  core_->friendsConfig = config;
  logLine("friends: sharing on, " + std::to_string(config.width) + "x" +
          std::to_string(config.height));
}

// Clears the count, the names and the note along with the configuration, so no friend is shown as
// watching after the switch.
void App::disableFriends() {
  if (!core_ || !core_->host()) return;
  link_disable_guests(core_->host());
  core_->friendsConfig.reset();
  friends_ = 0;
  friendNames_.clear();
  platform_.note.dismiss();
  logLine("friends: sharing off");
}

}  // namespace raze::app
