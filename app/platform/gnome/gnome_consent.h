#pragma once
// The user's consent on GNOME, where mutter asks nothing itself: the welcome window's screen and
// input steps, kept in the defaults ("gnomeScreenConsent", "gnomeInputConsent") so that a
// headset that comes back later shares with nobody at the computer.

#include "defaults.h"

namespace raze::platform::gnome {

class GnomeConsent {
 public:
  explicit GnomeConsent(Defaults& defaults) : defaults_(defaults) {}
  bool screen() const { return given("gnomeScreenConsent"); }
  bool input() const { return given("gnomeInputConsent"); }
  bool giveScreen() { return defaults_.set("gnomeScreenConsent", "1"); }
  bool giveInput() { return defaults_.set("gnomeInputConsent", "1"); }

 private:
  bool given(const char* key) const { return defaults_.get(key).value_or("") == "1"; }
  Defaults& defaults_;
};

}  // namespace raze::platform::gnome
