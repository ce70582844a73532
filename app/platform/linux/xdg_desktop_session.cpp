#include "xdg_desktop_session.h"

#include <limits.h>
#include <unistd.h>

#include "languages.h"
#include "screen_saver_hold.h"
#include "xdg_dirs.h"

namespace raze::platform::linux_x11 {

bool XdgDesktopSession::claimSingleInstance() {
  if (!lock_) lock_ = InstanceLock::claim(instanceLockPath());
  return lock_ != nullptr;
}

std::filesystem::path XdgDesktopSession::dataDir() { return linux_x11::dataDir(); }

std::filesystem::path XdgDesktopSession::logDir() { return linux_x11::stateDir(); }

std::string XdgDesktopSession::hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::vector<std::string> XdgDesktopSession::preferredLanguages() {
  return linux_x11::preferredLanguages();
}

std::unique_ptr<AwakeHold> XdgDesktopSession::keepAwake(const std::string& reason) {
  return std::make_unique<ScreenSaverHold>(x_, reason);
}

}  // namespace raze::platform::linux_x11
