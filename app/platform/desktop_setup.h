#pragma once
// What the desktop lets the program do and how it is set up for it: capture and input access,
// the accessibility bus (text focus), the local network, opening at login, and reaching the copy
// already running when the program is started again.

#include <functional>
#include <optional>
#include <string>

namespace raze::platform {

// Where the desktop asks the user itself before the screen is shared (a portal's dialog).
enum class ScreenConsent {
  notNeeded,  // nothing to ask, or asked and remembered
  notAsked,   // asked at the first share, unless the user allows it beforehand
  refused,    // refused, or remembered and no longer valid: asked again only when the user says
};

struct DesktopAccess {
  bool screen = false;            // the screen can be captured
  bool wayland = false;           // a Wayland session, where capture is not possible yet
  bool input = false;             // mouse and keyboard events can be injected
  bool accessibilityBus = false;  // applications report their focused control
  ScreenConsent screenConsent = ScreenConsent::notNeeded;
  bool inputNeedsX11 = false;  // a Wayland desktop that offers no virtual input devices
  // The desktop asks nothing before sharing (GNOME's own interface): the welcome window's
  // steps are the user's consent.
  bool ownConsent = false;
  bool operator==(const DesktopAccess&) const = default;
};

// What keeps headsets from reaching the engine's port: the firewall that drops it and the
// command that opens it.
struct NetworkBlock {
  std::string firewall;  // "ufw", "firewalld", "nftables"
  std::string command;
  bool operator==(const NetworkBlock&) const = default;
};

class DesktopSetup {
 public:
  virtual ~DesktopSetup() = default;
  // Asked without side effects; cheap enough for a once-a-second watch.
  virtual DesktopAccess access() = 0;
  // False when the setting could not be changed.
  virtual bool setAccessibilityBus(bool on) = 0;
  // Asks the desktop now for its consent to share the screen (the desktop's own dialog, where
  // it has one); `done` runs on the main thread with the error, none when it was given.
  virtual void askScreenConsent(std::function<void(std::optional<std::string>)> done) = 0;
  // Sends one datagram to the local network on the engine's port, so that a firewall or the
  // system can ask about it. The error when it could not be sent (no network at all).
  virtual std::optional<std::string> probeNetwork() = 0;
  // What blocks UDP `port` from the local network, none when nothing seen does.
  virtual std::optional<NetworkBlock> networkBlock(uint16_t port) = 0;

  virtual bool openAtLogin() = 0;
  // The error text when the change failed.
  virtual std::optional<std::string> setOpenAtLogin(bool on) = 0;

  // In the running copy: `startedAgain` runs on the main thread whenever the program is
  // started again by the user.
  virtual void listenForNewStarts(std::function<void()> startedAgain) = 0;
  // In a copy that may not run: tells the running one; false when it could not be reached.
  virtual bool tellRunningCopy() = 0;
};

}  // namespace raze::platform
