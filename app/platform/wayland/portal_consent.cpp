/*
 * Folds the whole consent into one stored string: no value means not asked, an empty one refused,
 * and a token or "-" given. ask() runs a short portal session to settle it, while the frame source
 * reads and updates it around its own sessions.
 */
#include "portal_consent.h"

#include <glib.h>

#include "screencast_portal.h"

namespace raze::platform::wayland {
namespace {

// Kept for a consent the portal holds no token for (it asks each time then).
constexpr const char* kGivenWithoutToken = "-";

}  // namespace

Consent PortalConsent::state() const {
  const auto value = defaults_.get(kRestoreTokenKey);
  if (!value) return Consent::notAsked;
  return value->empty() ? Consent::refused : Consent::given;
}

// Turns the "-" marker back into empty, so that it is not sent to the portal as a token.
std::string PortalConsent::restoreToken() const {
  const auto value = defaults_.get(kRestoreTokenKey).value_or("");
  return value == kGivenWithoutToken ? "" : value;
}

void PortalConsent::given(const std::string& token) {
  const std::string value = token.empty() ? kGivenWithoutToken : token;
  if (defaults_.get(kRestoreTokenKey) != value) defaults_.set(kRestoreTokenKey, value);
}

void PortalConsent::refused() { defaults_.set(kRestoreTokenKey, ""); }

std::optional<std::string> PortalConsent::ask(const std::atomic<bool>& cancelled) {
  std::string error;
  const auto offer = screencastOffer(&error);
  if (!offer) return error;
  GMainContext* context = g_main_context_new();
  // Thread default before start(), because GDBus delivers signals to the context that was default
  // when they were subscribed to.
  g_main_context_push_thread_default(context);
  ScreencastSession::Started started;
  auto session = ScreencastSession::start(context, restoreToken(),
                                          chosenCursorMode(offer->cursorModes), cancelled,
                                          &started, &error);
  const bool ok = session != nullptr;
  session.reset();  // the consent is what was wanted: nothing is shared now
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  if (ok) {
    given(started.restoreToken);
    return std::nullopt;
  }
  // Only a decline is stored as a refusal; a timeout, a D-Bus failure or a cancel leaves the
  // earlier value.
  if (error == kDeclined) refused();
  return error;
}

}  // namespace raze::platform::wayland
