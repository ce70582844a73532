#pragma once
// The Linux setup (accessibility bus, autostart, the running copy) with what a Wayland session
// allows: capture where a ScreenCast portal answers, after the user's consent in its dialog, and
// input where the compositor offers virtual devices.

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "capture.h"
#include "defaults.h"
#include "desktop_setup.h"
#include "main_loop.h"

namespace raze::platform::wayland {

class WaylandDesktopSetup final : public DesktopSetup {
 public:
  WaylandDesktopSetup(std::unique_ptr<DesktopSetup> linux, MainLoop& loop, Capture& capture,
                      Defaults& defaults, bool input);
  // Interrupts a question still open in the portal's dialog.
  ~WaylandDesktopSetup() override;
  WaylandDesktopSetup(const WaylandDesktopSetup&) = delete;
  WaylandDesktopSetup& operator=(const WaylandDesktopSetup&) = delete;

  DesktopAccess access() override;
  bool setAccessibilityBus(bool on) override { return linux_->setAccessibilityBus(on); }
  // One question at a time: asked again while the dialog is open, it answers once that one is.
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
  Capture& capture_;
  Defaults& defaults_;
  bool input_;
  std::mutex askingMutex_;
  std::vector<std::function<void(std::optional<std::string>)>> waiting_;  // under askingMutex_
  std::thread asking_;
  std::atomic<bool> closing_{false};
};

}  // namespace raze::platform::wayland
