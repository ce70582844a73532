/*
 * Answers the session's questions from XDG folders, the environment and the host name; its one
 * piece of state is the instance lock.
 */
#include "xdg_desktop_session.h"

#include <limits.h>
#include <unistd.h>

#include "languages.h"
#include "screen_saver_inhibit.h"
#include "xdg_dirs.h"

namespace raze::platform::desktop {

bool XdgDesktopSession::claimSingleInstance() {
  // A repeated call keeps the lock already held; after a failed claim it tries again.
  if (!lock_) lock_ = InstanceLock::claim(instanceLockPath());
  return lock_ != nullptr;
}

std::filesystem::path XdgDesktopSession::dataDir() { return desktop::dataDir(); }

std::filesystem::path XdgDesktopSession::logDir() { return desktop::stateDir(); }

std::string XdgDesktopSession::hostName() {
  // The last zeroed byte is never offered to gethostname, so the name stays terminated.
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::vector<std::string> XdgDesktopSession::preferredLanguages() {
  return desktop::preferredLanguages();
}

std::unique_ptr<AwakeHold> XdgDesktopSession::keepAwake(const std::string& reason) {
  return std::make_unique<ScreenSaverInhibit>(server_.holdScreenSaver(), reason);
}

}  // namespace raze::platform::desktop
