#include "gtk_double_click.h"

#include <gtk/gtk.h>

namespace raze::platform::desktop {

DoubleClick gtkDoubleClick() {
  DoubleClick rule;  // GTK's defaults: 400 ms, 5 pixels
  // Asking GDK before gtk_init would make its display manager early, behind the application's
  // back; the manager's type exists once gtk_init has run.
  if (g_type_from_name("GdkX11DisplayManager") == 0) return rule;
  GtkSettings* settings = gtk_settings_get_default();  // null without a display
  if (settings == nullptr) return rule;
  gint milliseconds = 0, distance = 0;
  g_object_get(settings, "gtk-double-click-time", &milliseconds, "gtk-double-click-distance",
               &distance, nullptr);
  if (milliseconds > 0) rule.seconds = milliseconds / 1000.0;
  if (distance > 0) rule.distance = distance;
  return rule;
}

}  // namespace raze::platform::desktop
