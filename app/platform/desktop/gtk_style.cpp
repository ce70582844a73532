/*
 * Loads a CSS text into a provider and attaches it to the default screen, remembering by pointer
 * which texts it has already added.
 */
#include "gtk_style.h"

#include <gtk/gtk.h>

#include <set>

namespace raze::platform::desktop {

void addStyleOnce(const char* style) {
  static std::set<const char*> added;
  if (!added.insert(style).second) return;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, style, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The screen holds its own reference, so the style stays in force.
  g_object_unref(css);
}

}  // namespace raze::platform::desktop
