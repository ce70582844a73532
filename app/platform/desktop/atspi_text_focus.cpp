/*
 * Keeps a ready answer to whether the focused control takes text, updated by focus events rather
 * than worked out on request. The constructor registers a listener only after the bus proved
 * reachable; without one, the answer stays false and the object reports itself unavailable. Each
 * event goes through onFocus to focusChanged, which holds a reference to the focused object and
 * asks it for its role and states once.
 */
#include "atspi_text_focus.h"

#include "accessibility_bus.h"
#include "desktop_parts.h"
#include "glib_ptr.h"

namespace raze::platform::desktop {
namespace {

constexpr const char* kFocusEvent = "object:state-changed:focused";

bool takesText(AtspiAccessible* a) {
  GError* error = nullptr;
  const AtspiRole role = atspi_accessible_get_role(a, &error);
  GErrorPtr roleError(error);
  // Decided before the states are looked at; a role that cannot be read only skips this shortcut.
  if (!roleError && role == ATSPI_ROLE_TERMINAL) return true;
  GObjectPtr<AtspiStateSet> states(atspi_accessible_get_state_set(a));
  return states && atspi_state_set_contains(states.get(), ATSPI_STATE_EDITABLE) &&
         !atspi_state_set_contains(states.get(), ATSPI_STATE_READ_ONLY) &&
         !atspi_state_set_contains(states.get(), ATSPI_STATE_DEFUNCT);
}

}  // namespace

AtspiTextFocus::AtspiTextFocus(const DisplayServer& server) {
  if (!accessibilityBusReachable(server)) return;
  const int started = atspi_init();
  if (started != 0 && started != 1) return;  // 1: already started in this process
  AtspiEventListener* listener = atspi_event_listener_new(onFocus, this, nullptr);
  GError* error = nullptr;
  if (atspi_event_listener_register(listener, kFocusEvent, &error)) {
    listener_ = listener;
  } else {
    g_object_unref(listener);
  }
  GErrorPtr owned(error);
}

AtspiTextFocus::~AtspiTextFocus() {
  if (listener_ != nullptr) {
    // The listener carries a bare pointer to this object, so it is deregistered before the members
    // go.
    atspi_event_listener_deregister(listener_, kFocusEvent, nullptr);
    g_object_unref(listener_);
  }
  if (focused_ != nullptr) g_object_unref(focused_);
}

void AtspiTextFocus::onFocus(AtspiEvent* event, void* self) {
  static_cast<AtspiTextFocus*>(self)->focusChanged(event->source, event->detail1 != 0);
  // The callback owns the event and frees it; focusChanged must take its own reference to anything
  // it keeps.
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

// Every change arrives twice; the answer is worked out once per change.
void AtspiTextFocus::focusChanged(AtspiAccessible* source, bool gained) {
  if (source == nullptr) return;
  if (!gained) {
    // The loss may arrive after the next gain: if B gained focus and A's loss comes late, A is not
    // focused_ and B's answer stays.
    if (source != focused_) return;
    g_object_unref(focused_);
    focused_ = nullptr;
    takesText_ = false;
    return;
  }
  if (source == focused_) return;
  if (focused_ != nullptr) g_object_unref(focused_);
  g_object_ref(source);
  focused_ = source;
  takesText_ = takesText(source);
}

std::unique_ptr<TextFocus> makeTextFocus(MainLoop&, const DisplayServer& server) {
  return std::make_unique<AtspiTextFocus>(server);
}

}  // namespace raze::platform::desktop
