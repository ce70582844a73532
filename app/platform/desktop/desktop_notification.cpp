/*
 * Shows at most one desktop notification at a time and takes it back on request. show() withdraws
 * the previous one, checks for a server, starts libnotify if needed and keeps the new handle only
 * when showing worked. A failure is at most logged, so callers cannot tell whether the user saw
 * the text.
 */
#include "desktop_notification.h"

#include <gio/gio.h>

#include "glib_ptr.h"
#include "gtk_start.h"
#include "log_line.h"

namespace raze::platform::desktop {

bool notificationServerRuns() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  // This connection is shared by the process, so it is only unreferenced, not closed.
  GObjectPtr<GDBusConnection> owned(bus);
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.freedesktop.Notifications"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr));
  gboolean owned_name = FALSE;
  if (reply) g_variant_get(reply.get(), "(b)", &owned_name);
  return owned_name != FALSE;
}

void DesktopNotification::show(const std::string& text) {
  // Comes before the server check, so an old message goes even when the new one cannot be shown.
  close();
  if (!notificationServerRuns()) return;
  if (!notify_is_initted() && !notify_init("Mirethal Raze")) return;
  shown_ = notify_notification_new("Mirethal Raze", text.c_str(), kAppIcon);
  GError* raw = nullptr;
  if (!notify_notification_show(shown_, &raw)) {
    GErrorPtr error(raw);
    logLine(std::string("note: no desktop notification: ") + (error ? error->message : "?"));
    g_object_unref(shown_);
    shown_ = nullptr;
  }
}

void DesktopNotification::close() {
  // Lets close() be called again, as the destructor does.
  if (shown_ == nullptr) return;
  notify_notification_close(shown_, nullptr);
  g_object_unref(shown_);
  shown_ = nullptr;
}

}  // namespace raze::platform::desktop
