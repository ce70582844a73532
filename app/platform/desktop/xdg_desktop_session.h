#pragma once
// The desktop session as the XDG conventions describe it: folders, the per-user lock, the
// locale variables; the awake hold goes through the display server and the session bus.

#include <memory>

#include "desktop_session.h"
#include "display_server.h"
#include "instance_lock.h"

namespace raze::platform::desktop {

class XdgDesktopSession final : public DesktopSession {
 public:
  // `server` must outlive the session and its holds.
  explicit XdgDesktopSession(const DisplayServer& server) : server_(server) {}

  bool claimSingleInstance() override;
  std::filesystem::path dataDir() override;
  std::filesystem::path logDir() override;
  std::string hostName() override;
  std::vector<std::string> preferredLanguages() override;
  std::unique_ptr<AwakeHold> keepAwake(const std::string& reason) override;

 private:
  const DisplayServer& server_;
  std::unique_ptr<InstanceLock> lock_;
};

}  // namespace raze::platform::desktop
