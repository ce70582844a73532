#pragma once
// The desktop session as the XDG conventions describe it: folders, the per-user lock, the
// locale variables; the awake hold goes through X and the session bus.

#include <memory>

#include "desktop_session.h"
#include "instance_lock.h"

namespace raze::platform::linux_x11 {

class XConnection;

class XdgDesktopSession final : public DesktopSession {
 public:
  // `x` may be null (no X display); it must outlive the session and its holds.
  explicit XdgDesktopSession(XConnection* x) : x_(x) {}

  bool claimSingleInstance() override;
  std::filesystem::path dataDir() override;
  std::filesystem::path logDir() override;
  std::string hostName() override;
  std::vector<std::string> preferredLanguages() override;
  std::unique_ptr<AwakeHold> keepAwake(const std::string& reason) override;

 private:
  XConnection* x_;
  std::unique_ptr<InstanceLock> lock_;
};

}  // namespace raze::platform::linux_x11
