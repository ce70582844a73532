/*
 * Puts mutter's own answers over the Linux setup it wraps. What can be shared follows from one
 * flag fixed at construction, and the consents are read from the defaults at each question, so a
 * consent given a moment ago shows in the next access(). Turning the accessibility bus on doubles
 * as the consent to input.
 */
#include "gnome_desktop_setup.h"

#include "gnome_consent.h"
#include "log_line.h"

namespace raze::platform::gnome {

GnomeDesktopSetup::GnomeDesktopSetup(std::unique_ptr<DesktopSetup> linux, MainLoop& loop,
                                     Defaults& defaults, bool mutter)
    : linux_(std::move(linux)), loop_(loop), defaults_(defaults), mutter_(mutter) {}

DesktopAccess GnomeDesktopSetup::access() {
  DesktopAccess a = linux_->access();
  const GnomeConsent consent(defaults_);
  a.screen = mutter_;
  a.wayland = !mutter_;
  a.input = mutter_;
  a.inputNeedsX11 = !mutter_;
  a.ownConsent = mutter_;
  // With mutter, a bus that was on already still reads as off until the input consent is kept;
  // without mutter the bus state passes through unchanged.
  a.accessibilityBus = a.accessibilityBus && (!mutter_ || consent.input());
  a.screenConsent =
      !mutter_ || consent.screen() ? ScreenConsent::notNeeded : ScreenConsent::notAsked;
  return a;
}

bool GnomeDesktopSetup::setAccessibilityBus(bool on) {
  if (on) {
    if (!GnomeConsent(defaults_).giveInput()) {
      desktop::logLine("gnome: the consent to input could not be kept");
      return false;
    }
    desktop::logLine("gnome: consent to input from the headset given");
    // A bus found on leaves turnedBusOn_ as it was, so a later switch-off does not take away a bus
    // the user had on before.
    if (linux_->access().accessibilityBus) return true;
    turnedBusOn_ = linux_->setAccessibilityBus(true);
    return turnedBusOn_;
  }
  // Off only what the input step turned on.
  if (!turnedBusOn_) return true;
  turnedBusOn_ = false;
  return linux_->setAccessibilityBus(false);
}

void GnomeDesktopSetup::askScreenConsent(std::function<void(std::optional<std::string>)> done) {
  std::optional<std::string> error;
  if (!mutter_) {
    error = "mutter's remote-desktop interface is not offered here";
  } else if (!GnomeConsent(defaults_).giveScreen()) {
    error = "the consent could not be kept in the settings";
  }
  desktop::logLine(error ? "gnome: no consent to share the screen: " + *error
                         : std::string("gnome: consent to share the screen given"));
  // The answer goes through the loop, so done runs after this call has returned, on success and on
  // failure alike.
  loop_.post([done = std::move(done), error] { done(error); });
}

}  // namespace raze::platform::gnome
