#pragma once
// The same message as a desktop notification, where a notification server runs (its name has
// an owner on the session bus; nothing is started for it).

#include <libnotify/notify.h>

#include <string>

namespace raze::platform::desktop {

class DesktopNotification {
 public:
  DesktopNotification() = default;
  ~DesktopNotification() { close(); }
  DesktopNotification(const DesktopNotification&) = delete;
  DesktopNotification& operator=(const DesktopNotification&) = delete;

  // Replaces the one shown, if any; does nothing without a server.
  void show(const std::string& text);
  void close();

 private:
  NotifyNotification* shown_ = nullptr;
};

// True when something owns org.freedesktop.Notifications on the session bus.
bool notificationServerRuns();

}  // namespace raze::platform::desktop
