// A GTK window for the input tests, run as a program of its own (GTK and the accessibility
// queries about it cannot share one thread with the test). It shows an entry, a text view, a
// read-only entry, a button and a pad, and answers on standard output:
//   ready                    once the window is on screen
//   event press B X Y        pointer events on the pad, in root coordinates, as they arrive
//   event release B X Y      (also "event motion X Y" and "event scroll up|down|left|right",
//                            or "smooth" with RAZE_TEST_SMOOTH_SCROLL set)
//   ok | text ... | where X Y W H   replies to the commands read on standard input:
//   focus NAME, text NAME, clear NAME, where NAME, copy TEXT (to the clipboard), clipboard (its
//   text), quit
// NAME is entry, view, readonly, button or pad. Text replies escape "\" and newlines.
//
// Usage: raze_input_probe X Y WIDTH HEIGHT

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

std::map<std::string, GtkWidget*> widgets;
GtkWidget* window = nullptr;

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string escaped(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\\') {
      out += "\\\\";
    } else if (*p == '\n') {
      out += "\\n";
    } else {
      out += *p;
    }
  }
  return out;
}

std::string widgetText(GtkWidget* w) {
  if (GTK_IS_ENTRY(w)) return escaped(gtk_entry_get_text(GTK_ENTRY(w)));
  if (GTK_IS_TEXT_VIEW(w)) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(w));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string out = escaped(text);
    g_free(text);
    return out;
  }
  return "";
}

void clearWidget(GtkWidget* w) {
  if (GTK_IS_ENTRY(w)) gtk_entry_set_text(GTK_ENTRY(w), "");
  if (GTK_IS_TEXT_VIEW(w))
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(w)), "", 0);
}

std::string where(GtkWidget* w) {
  GtkAllocation a;
  gtk_widget_get_allocation(w, &a);
  gint x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(window), &x, &y);
  gint wx = 0, wy = 0;
  gtk_widget_translate_coordinates(w, window, 0, 0, &wx, &wy);
  return "where " + std::to_string(x + wx) + " " + std::to_string(y + wy) + " " +
         std::to_string(a.width) + " " + std::to_string(a.height);
}

void command(const std::string& line) {
  const auto space = line.find(' ');
  const std::string verb = line.substr(0, space);
  const std::string name = space == std::string::npos ? "" : line.substr(space + 1);
  if (verb == "quit") {
    gtk_main_quit();
    return;
  }
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (verb == "copy") {
    gtk_clipboard_set_text(clipboard, name.c_str(), -1);
    gtk_clipboard_store(clipboard);
    say("ok");
    return;
  }
  if (verb == "clipboard") {
    gchar* text = gtk_clipboard_wait_for_text(clipboard);
    say(std::string("text ") + (text != nullptr ? text : ""));
    g_free(text);
    return;
  }
  auto it = widgets.find(name);
  if (it == widgets.end()) {
    say("error unknown " + name);
    return;
  }
  GtkWidget* w = it->second;
  if (verb == "focus") {
    gdk_window_focus(gtk_widget_get_window(window), GDK_CURRENT_TIME);
    gtk_widget_grab_focus(w);
    say("ok");
  } else if (verb == "text") {
    say("text " + widgetText(w));
  } else if (verb == "clear") {
    clearWidget(w);
    say("ok");
  } else if (verb == "where") {
    say(where(w));
  } else {
    say("error unknown " + verb);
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

std::string at(double x, double y) {
  return std::to_string(static_cast<int>(x)) + " " + std::to_string(static_cast<int>(y));
}

gboolean onButton(GtkWidget*, GdkEventButton* e, gpointer) {
  if (e->type == GDK_BUTTON_PRESS) {
    say("event press " + std::to_string(e->button) + " " + at(e->x_root, e->y_root));
  } else if (e->type == GDK_BUTTON_RELEASE) {
    say("event release " + std::to_string(e->button) + " " + at(e->x_root, e->y_root));
  }
  return TRUE;
}

gboolean onMotion(GtkWidget*, GdkEventMotion* e, gpointer) {
  say("event motion " + at(e->x_root, e->y_root));
  return TRUE;
}

gboolean onScroll(GtkWidget*, GdkEventScroll* e, gpointer) {
  const char* names[] = {"up", "down", "left", "right", "smooth"};
  say(std::string("event scroll ") + names[e->direction]);
  return TRUE;
}

gboolean onMapped(GtkWidget*, GdkEvent*, gpointer) {
  say("ready");
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 5) {
    std::fputs("usage: raze_input_probe X Y WIDTH HEIGHT\n", stderr);
    return 2;
  }
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
  gtk_window_set_default_size(GTK_WINDOW(window), std::atoi(argv[3]), std::atoi(argv[4]));
  // Where the compositor places windows itself (GNOME), over the whole output at its corner.
  if (std::getenv("RAZE_TEST_FULLSCREEN") != nullptr) gtk_window_fullscreen(GTK_WINDOW(window));

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  widgets["entry"] = gtk_entry_new();
  widgets["view"] = gtk_text_view_new();
  gtk_widget_set_size_request(widgets["view"], -1, 60);
  widgets["readonly"] = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(widgets["readonly"]), "read only");
  gtk_editable_set_editable(GTK_EDITABLE(widgets["readonly"]), FALSE);
  widgets["button"] = gtk_button_new_with_label("Button");
  widgets["pad"] = gtk_event_box_new();
  gtk_widget_set_can_focus(widgets["pad"], TRUE);
  gtk_widget_add_events(widgets["pad"], GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                            GDK_POINTER_MOTION_MASK | GDK_SCROLL_MASK);
  g_signal_connect(widgets["pad"], "button-press-event", G_CALLBACK(onButton), nullptr);
  g_signal_connect(widgets["pad"], "button-release-event", G_CALLBACK(onButton), nullptr);
  g_signal_connect(widgets["pad"], "motion-notify-event", G_CALLBACK(onMotion), nullptr);
  g_signal_connect(widgets["pad"], "scroll-event", G_CALLBACK(onScroll), nullptr);
  // A wheel that sends no notches (KWin's fake input) reaches GTK only as smooth scrolling.
  if (std::getenv("RAZE_TEST_SMOOTH_SCROLL") != nullptr) {
    gtk_widget_add_events(widgets["pad"], GDK_SMOOTH_SCROLL_MASK);
  }
  GtkWidget* frame = gtk_frame_new("pad");
  gtk_container_add(GTK_CONTAINER(frame), widgets["pad"]);
  for (const char* name : {"entry", "view", "readonly", "button"}) {
    gtk_box_pack_start(GTK_BOX(box), widgets[name], FALSE, FALSE, 0);
  }
  gtk_box_pack_start(GTK_BOX(box), frame, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  g_signal_connect(window, "map-event", G_CALLBACK(onMapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), onInput, nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  g_io_channel_unref(input);
  return 0;
}
