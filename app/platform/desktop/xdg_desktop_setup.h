#pragma once
// The desktop's side of the permissions: capture and injection as the display server allows
// them (on X11 capture also needs a session that is not Wayland), text focus the accessibility
// bus, which is switched
// through its org.a11y.Status property on the session bus. Also opening at login (XDG
// autostart) and reaching the copy already running (a name on the session bus).

#include <cstdint>
#include <memory>
#include <string>

#include "desktop_setup.h"
#include "display_server.h"
#include "firewall_check.h"
#include "running_copy.h"

namespace raze::platform::desktop {

class XdgDesktopSetup final : public DesktopSetup {
 public:
  // What `server` allows is asked once, here. The network probe goes to
  // `probeHost`:`probePort` (tests keep it on loopback).
  explicit XdgDesktopSetup(const DisplayServer& server, std::string probeHost = "255.255.255.255",
                           uint16_t probePort = 45998);
  ~XdgDesktopSetup() override;
  XdgDesktopSetup(const XdgDesktopSetup&) = delete;
  XdgDesktopSetup& operator=(const XdgDesktopSetup&) = delete;

  DesktopAccess access() override;
  bool setAccessibilityBus(bool on) override;
  // Nothing is asked before a capture here (a server that asks has a setup of its own).
  void askScreenConsent(std::function<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }
  std::optional<std::string> probeNetwork() override;
  std::optional<NetworkBlock> networkBlock(uint16_t port) override;
  // Tests look at a firewall of their own.
  void setFirewall(FirewallSources sources) { firewall_ = std::move(sources); }
  bool openAtLogin() override;
  std::optional<std::string> setOpenAtLogin(bool on) override;
  void listenForNewStarts(std::function<void()> startedAgain) override;
  bool tellRunningCopy() override;

 private:
  bool capture_ = false;
  bool injection_ = false;
  std::string probeHost_;
  uint16_t probePort_;
  FirewallSources firewall_ = systemFirewall();
  std::unique_ptr<RunningCopyService> service_;
};

}  // namespace raze::platform::desktop
