#pragma once
// What the user answered the screen-cast portal, kept in the defaults (key "screencastToken"):
// the restore token after a consent, so that later sessions start without asking; an empty
// value after a refusal, or after a remembered consent stopped working; nothing before the
// first question. A refused consent is not asked again from a headset's connection (nobody may
// be at the computer to answer): only the user's own "Allow…" asks again.

#include <atomic>
#include <optional>
#include <string>

#include "defaults.h"

namespace raze::platform::wayland {

inline constexpr const char* kRestoreTokenKey = "screencastToken";

enum class Consent { notAsked, given, refused };

class PortalConsent {
 public:
  explicit PortalConsent(Defaults& defaults) : defaults_(defaults) {}

  Consent state() const;
  // The token to restore the last choice with; empty when there is none.
  std::string restoreToken() const;
  // After a session started: `token` may be empty where the portal keeps no choice (it then
  // asks each time, and the consent still counts as given).
  void given(const std::string& token);
  void refused();

  // Asks the portal now, on the calling thread: a session that shares the monitor the user
  // picks, ended as soon as it started, its token kept. The error when it did not start.
  std::optional<std::string> ask(const std::atomic<bool>& cancelled);

 private:
  Defaults& defaults_;
};

// The reason a capture gives when the consent was refused and is not asked again from there.
inline constexpr const char* kConsentNeededAgain =
    "screen capture: the desktop's consent is needed again (Mirethal Raze shows how on the "
    "computer)";

}  // namespace raze::platform::wayland
