#pragma once
// The permissions the program needs from the desktop and the onboarding window that shows
// them as three steps, each with a button that asks for it or tells how to get it. While the
// window is up the desktop is asked again every second.

#include <filesystem>
#include <functional>
#include <optional>

#include "platform.h"
#include "shell/accessibility_switch.h"
#include "texts/texts.h"

namespace raze::app {

struct Permissions {
  platform::DesktopAccess access;
  // A headset reached us, or the network step's button was used with nothing in the way.
  bool network = false;
  bool reached = false;                         // a headset connected once (kept across starts)
  bool asked = false;                           // the network step's button was used in this run
  std::optional<platform::NetworkBlock> block;  // what drops the engine's port
  std::optional<std::string> unreachable;       // why the probe could not be sent

  // Where the desktop asks first, only once the user has said yes there.
  bool screen() const {
    return access.screen && access.screenConsent == platform::ScreenConsent::notNeeded;
  }
  // Injection alone drives the mouse and keyboard; text focus needs the accessibility bus.
  bool input() const { return access.input && access.accessibilityBus; }
  bool allGranted() const { return screen() && input() && network; }
};

class Onboarding {
 public:
  enum Step { kScreenStep = 0, kInputStep = 1, kNetworkStep = 2 };

  Onboarding(platform::Platform& platform, const Texts& texts);
  ~Onboarding();
  Onboarding(const Onboarding&) = delete;
  Onboarding& operator=(const Onboarding&) = delete;

  // Runs whenever a permission changes.
  void onChange(std::function<void()> changed) { changed_ = std::move(changed); }
  // The menu's actions the window offers when no tray shows the menu: `actions` gives them as
  // they are now, `act` is handed the one chosen.
  void offerMenu(std::function<std::vector<platform::MenuEntry>()> actions,
                 std::function<void(int)> act);
  // Whether the window offers the menu's actions (no tray icon is shown).
  void menuOffered(bool offered);
  // Something the offered actions show changed: the window is redrawn (if it exists).
  void refresh() {
    if (menuOffered_) platform_.dialogs.updateOnboarding(view());
  }

  // At launch: the first run opens the window and the program at login; later runs open it
  // when the desktop lacks something needed (or with `welcome`).
  void launch(bool welcome);
  // At the end: puts back what the steps changed for this session.
  void restore() { accessibility_.restore(); }

  void show();
  void close();
  // A headset connected, so the local network works.
  void networkWorks();
  // A share ended: where the desktop no longer lets us capture what it let us before (the
  // consent it remembered stopped working), the window opens to ask again.
  void shareEnded();
  // A step's button, or Dialogs::kOnboardingDone.
  void choose(int step);

  const Permissions& permissions() const { return permissions_; }
  platform::OnboardingView view() const;
  std::string networkDetail() const;

 private:
  void check();
  void checkNetwork();
  void changed();
  void askScreenConsent();

  platform::Platform& platform_;
  const Texts& texts_;
  std::filesystem::path dataDir_;
  AccessibilitySwitch accessibility_;
  Permissions permissions_;
  std::optional<platform::MainLoop::TimerId> timer_;
  std::function<void()> changed_;
  bool askingConsent_ = false;
  bool turnedLoginOn_ = false;  // this first start turned opening at login on
  bool menuOffered_ = false;
  std::function<std::vector<platform::MenuEntry>()> menuActions_;
  std::function<void(int)> menuAct_;
  // Timer ticks and window buttons that outlive this object see it gone through this.
  std::shared_ptr<Onboarding*> self_;
};

}  // namespace raze::app
