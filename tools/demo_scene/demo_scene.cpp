// raze-demo-scene: the demo's desktop content. A window with boxes that move every frame, a
// clock with milliseconds and a text field, so that a headset has something changing to show and
// somewhere to type. It answers on standard output to commands on standard input:
//   where entry   -> "where X Y W H" (the text field, root coordinates)
//   text entry    -> "text ..." (what the field holds)
//   freeze        -> "ok" once the animation and the clock stand still (the picture then stays
//                    the same, so a screenshot and a streamed frame can be compared)
//   quit
// It prints "ready" once the window is on screen.
//
// Usage: raze-demo-scene X Y WIDTH HEIGHT

#include <gtk/gtk.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

struct Scene {
  GtkWidget* window = nullptr;
  GtkWidget* area = nullptr;
  GtkWidget* entry = nullptr;
  gint64 startUs = 0;
  gint64 frozenAtUs = -1;  // the scene's time once frozen
  guint tick = 0;
};

Scene scene;

void say(const std::string& line) {
  (void)std::fputs((line + "\n").c_str(), stdout);
  (void)std::fflush(stdout);
}

gint64 sceneTimeUs() {
  return scene.frozenAtUs >= 0 ? scene.frozenAtUs : g_get_monotonic_time() - scene.startUs;
}

gboolean onDraw(GtkWidget* area, cairo_t* cr, gpointer) {
  const double w = gtk_widget_get_allocated_width(area);
  const double h = gtk_widget_get_allocated_height(area);
  const double t = static_cast<double>(sceneTimeUs()) / 1e6;
  cairo_set_source_rgb(cr, 0.08, 0.10, 0.16);
  cairo_paint(cr);
  // Six boxes crossing the area at different speeds and colours.
  for (int i = 0; i < 6; ++i) {
    const double size = h / 8;
    const double speed = 0.15 + 0.05 * i;
    const double phase = std::fmod(t * speed + i * 0.17, 1.0);
    const double x = phase * (w - size);
    const double y = (h - size) * (0.5 + 0.4 * std::sin(t * (1.0 + 0.3 * i) + i));
    cairo_set_source_rgb(cr, 0.3 + 0.12 * i, 0.9 - 0.12 * i, 0.4 + 0.1 * (i % 3));
    cairo_rectangle(cr, x, y, size, size);
    cairo_fill(cr);
  }
  // The clock: seconds since the scene started, to the millisecond.
  char clock[32];
  (void)std::snprintf(clock, sizeof clock, "%02d:%06.3f", static_cast<int>(t / 60),
                      std::fmod(t, 60.0));
  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, h / 6);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_move_to(cr, w * 0.05, h * 0.25);
  cairo_show_text(cr, clock);
  return FALSE;
}

gboolean onTick(GtkWidget* area, GdkFrameClock*, gpointer) {
  gtk_widget_queue_draw(area);
  return G_SOURCE_CONTINUE;
}

std::string where(GtkWidget* w) {
  GtkAllocation a;
  gtk_widget_get_allocation(w, &a);
  gint x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(scene.window), &x, &y);
  gint wx = 0, wy = 0;
  gtk_widget_translate_coordinates(w, scene.window, 0, 0, &wx, &wy);
  return "where " + std::to_string(x + wx) + " " + std::to_string(y + wy) + " " +
         std::to_string(a.width) + " " + std::to_string(a.height);
}

void command(const std::string& line) {
  if (line == "quit") {
    gtk_main_quit();
  } else if (line == "where entry") {
    say(where(scene.entry));
  } else if (line == "text entry") {
    say(std::string("text ") + gtk_entry_get_text(GTK_ENTRY(scene.entry)));
  } else if (line == "freeze") {
    scene.frozenAtUs = sceneTimeUs();
    if (scene.tick != 0) gtk_widget_remove_tick_callback(scene.area, scene.tick);
    scene.tick = 0;
    gtk_widget_queue_draw(scene.area);
    // Answered once the last picture is painted, not merely asked for.
    g_idle_add_full(
        GDK_PRIORITY_REDRAW + 10,
        [](gpointer) -> gboolean {
          gdk_display_sync(gdk_display_get_default());
          say("ok");
          return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
  } else {
    say("error unknown " + line);
  }
}

gboolean onInput(GIOChannel* channel, GIOCondition, gpointer) {
  gchar* line = nullptr;
  gsize length = 0;
  const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  if (line != nullptr) {
    std::string text(line, length);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    g_free(line);
    command(text);
  }
  return G_SOURCE_CONTINUE;
}

gboolean onMapped(GtkWidget*, GdkEvent*, gpointer) {
  say("ready");
  return FALSE;
}

// A whole number from the command line, or nothing.
std::optional<int> number(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < -100000 || value > 100000) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  std::optional<int> place[4];
  for (int i = 1; i < argc && i <= 4; ++i) place[i - 1] = number(argv[i]);
  if (argc != 5 || !place[0] || !place[1] || !place[2] || !place[3]) {
    (void)std::fputs("usage: raze-demo-scene X Y WIDTH HEIGHT\n", stderr);
    return 2;
  }
  scene.startUs = g_get_monotonic_time();
  scene.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(scene.window), "Mirethal Raze demo");
  gtk_window_set_decorated(GTK_WINDOW(scene.window), FALSE);
  gtk_window_move(GTK_WINDOW(scene.window), *place[0], *place[1]);
  gtk_window_set_default_size(GTK_WINDOW(scene.window), *place[2], *place[3]);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  scene.area = gtk_drawing_area_new();
  g_signal_connect(scene.area, "draw", G_CALLBACK(onDraw), nullptr);
  scene.tick = gtk_widget_add_tick_callback(scene.area, onTick, nullptr, nullptr);
  scene.entry = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(scene.entry), "Type here from the headset");
  gtk_box_pack_start(GTK_BOX(box), scene.area, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), scene.entry, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(scene.window), box);
  g_signal_connect(scene.window, "map-event", G_CALLBACK(onMapped), nullptr);
  g_signal_connect(scene.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), onInput, nullptr);
  gtk_widget_show_all(scene.window);
  gtk_main();
  g_io_channel_unref(input);
  return 0;
}
