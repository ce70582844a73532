#pragma once
// What the program learns from the desktop session it runs in: one copy per user, its folders,
// the computer's name, the user's languages, and a hold that keeps the displays awake.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace raze::platform {

// Keeps the displays on and the screen saver off while it lives.
class AwakeHold {
 public:
  virtual ~AwakeHold() = default;
};

class DesktopSession {
 public:
  virtual ~DesktopSession() = default;
  // True when this is the only running copy for the user; the claim lasts as long as the
  // session object. False when another copy holds it.
  virtual bool claimSingleInstance() = 0;
  // Where host.key and paired.txt live; shared with the terminal host.
  virtual std::filesystem::path dataDir() = 0;
  // Where the log files and crash reports of this program go.
  virtual std::filesystem::path logDir() = 0;
  // The computer's name as the user knows it; empty when there is none.
  virtual std::string hostName() = 0;
  // The user's preferred languages, most preferred first ("fr_FR", "en"...).
  virtual std::vector<std::string> preferredLanguages() = 0;
  virtual std::unique_ptr<AwakeHold> keepAwake(const std::string& reason) = 0;
};

}  // namespace raze::platform
