#pragma once
// The desktop's side of the permissions on X11: capture needs an X11 session (not Wayland) with
// XShm and RandR, injection needs XTest, text focus the accessibility bus, which is switched
// through its org.a11y.Status property on the session bus. Also opening at login (XDG
// autostart) and reaching the copy already running (a name on the session bus).

#include <cstdint>
#include <memory>
#include <string>

#include "desktop_setup.h"
#include "firewall_check.h"
#include "running_copy.h"

namespace raze::platform::linux_x11 {

class XConnection;

class LinuxDesktopSetup final : public DesktopSetup {
 public:
  // `x` may be null (no display); it must outlive this. The network probe goes to
  // `probeHost`:`probePort` (tests keep it on loopback).
  explicit LinuxDesktopSetup(XConnection* x, std::string probeHost = "255.255.255.255",
                             uint16_t probePort = 45998);
  ~LinuxDesktopSetup() override;
  LinuxDesktopSetup(const LinuxDesktopSetup&) = delete;
  LinuxDesktopSetup& operator=(const LinuxDesktopSetup&) = delete;

  DesktopAccess access() override;
  bool setAccessibilityBus(bool on) override;
  // X11 asks nothing before a capture.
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
  bool x11Capture_ = false;
  bool xtest_ = false;
  std::string probeHost_;
  uint16_t probePort_;
  FirewallSources firewall_ = systemFirewall();
  std::unique_ptr<RunningCopyService> service_;
};

// True when the user's session is Wayland, where X11 capture sees only X11 applications.
bool waylandSession();

}  // namespace raze::platform::linux_x11
