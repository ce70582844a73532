#include "gtk_note.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "gtk_style.h"
#include "log_line.h"

namespace raze::platform::desktop {
namespace {

constexpr const char* kStyle =
    ".raze-note { background-color: @theme_bg_color; border: 1px solid "
    "alpha(@theme_fg_color, 0.3); }";

// The primary monitor less the panels, as the window manager tells it; without one (or without
// the hint) GDK guesses from the whole screen, so the monitor itself is used.
GdkRectangle workArea(const DisplayServer& server) {
  GdkRectangle area{0, 0, 1440, 900};
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return area;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return area;
  if (server.publishesWorkArea()) {
    gdk_monitor_get_workarea(monitor, &area);
  } else {
    gdk_monitor_get_geometry(monitor, &area);
  }
  return area;
}

}  // namespace

GtkNote::~GtkNote() { close(); }

void GtkNote::show(const std::string& text) {
  RAZE_ASSERT_MAIN_THREAD(loop_);
  close();
  std::string line = "note: ";
  for (char c : text) line += c == '\n' ? std::string(" / ") : std::string(1, c);
  logLine(line);
  addStyleOnce(kStyle);

  // A popup is override-redirect: no decoration, never focused, placed where we say.
  window_ = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  gtk_style_context_add_class(gtk_widget_get_style_context(window_), "raze-note");
  GtkWidget* clickable = gtk_event_box_new();
  g_signal_connect(clickable, "button-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     auto* note = static_cast<GtkNote*>(self);
                     // Later, outside the window's own handler; the note may be gone by then.
                     note->loop_.post([note, alive = std::weak_ptr<bool>(note->alive_)] {
                       if (alive.lock()) note->dismiss();
                     });
                     return TRUE;
                   }),
                   this);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  // A wrapping label in a popup gets the height it needs at its narrowest, and its natural
  // width is the unwrapped text: pin its width to the text's, at most 300 px, and let the
  // height follow from that width.
  PangoLayout* layout = gtk_widget_create_pango_layout(label, text.c_str());
  int textWidth = 0;
  pango_layout_get_pixel_size(layout, &textWidth, nullptr);
  g_object_unref(layout);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
  gtk_widget_set_size_request(label, std::min(textWidth, kMaxTextWidth), -1);
  gtk_widget_set_margin_start(label, 16);
  gtk_widget_set_margin_end(label, 16);
  gtk_widget_set_margin_top(label, 12);
  gtk_widget_set_margin_bottom(label, 12);
  gtk_container_add(GTK_CONTAINER(clickable), label);
  gtk_container_add(GTK_CONTAINER(window_), clickable);

  GtkRequisition size{};
  gtk_widget_show_all(clickable);
  gtk_widget_get_preferred_size(window_, nullptr, &size);
  const GdkRectangle area = workArea(server_);
  gtk_window_move(GTK_WINDOW(window_), area.x + area.width - size.width - 8, area.y + 6);
  gtk_widget_show(window_);

  hide_ = loop_.after(kShownSeconds, [this] {
    hide_.reset();
    dismiss();
  });
  notification_.show(text);
}

void GtkNote::dismiss() {
  RAZE_ASSERT_MAIN_THREAD(loop_);
  if (window_ == nullptr) return;
  close();
  logLine("note: dismissed");
}

void GtkNote::close() {
  if (hide_) loop_.cancel(*hide_);
  hide_.reset();
  notification_.close();
  if (window_ != nullptr) gtk_widget_destroy(window_);
  window_ = nullptr;
}

}  // namespace raze::platform::desktop
