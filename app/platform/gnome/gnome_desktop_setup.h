#pragma once
// The Linux setup (accessibility bus, autostart, the running copy) with what GNOME allows
// through mutter's remote-desktop interface: capture and input where mutter offers it, after the
// program's own consent (GnomeConsent), since mutter asks the user nothing. The screen step's
// "Allow…" gives the screen's; the input step's, which turns the accessibility bus on, gives
// the input's (and counts as done only once given, even where the bus was on already).

#include <memory>

#include "defaults.h"
#include "desktop_setup.h"
#include "main_loop.h"

namespace raze::platform::gnome {

class GnomeDesktopSetup final : public DesktopSetup {
 public:
  GnomeDesktopSetup(std::unique_ptr<DesktopSetup> linux, MainLoop& loop, Defaults& defaults,
                    bool mutter);

  DesktopAccess access() override;
  bool setAccessibilityBus(bool on) override;
  void askScreenConsent(std::function<void(std::optional<std::string>)> done) override;
  std::optional<std::string> probeNetwork() override { return linux_->probeNetwork(); }
  std::optional<NetworkBlock> networkBlock(uint16_t port) override {
    return linux_->networkBlock(port);
  }
  bool openAtLogin() override { return linux_->openAtLogin(); }
  std::optional<std::string> setOpenAtLogin(bool on) override { return linux_->setOpenAtLogin(on); }
  void listenForNewStarts(std::function<void()> startedAgain) override {
    linux_->listenForNewStarts(std::move(startedAgain));
  }
  bool tellRunningCopy() override { return linux_->tellRunningCopy(); }

 private:
  std::unique_ptr<DesktopSetup> linux_;
  MainLoop& loop_;
  Defaults& defaults_;
  bool mutter_;
  bool turnedBusOn_ = false;  // the input step turned the bus on: its restore turns it off
};

}  // namespace raze::platform::gnome
