/*
 * Shows a StatisticsView as sections of labelled figures, some with a small graph of their
 * history. The window is made by the first show(), hidden when closed and used again, while its
 * contents are rebuilt for each changed view. Graphs read their values straight from view_, so
 * view_ and the widgets must change together. Closing is reported through the main loop; the
 * variant without a display reports it at once.
 */
#include "gtk_statistics_window.h"

#include <algorithm>

#include "gtk_start.h"
#include "log_line.h"

namespace raze::platform::desktop {
namespace {

constexpr size_t kGraphSlots = 60;  // one per half second

// A line of the figure's values, scaled to its largest (at least 1), over a faint baseline.
gboolean drawGraph(GtkWidget* area, cairo_t* cr, gpointer data) {
  const auto* values = static_cast<const std::vector<double>*>(data);
  const double w = gtk_widget_get_allocated_width(area);
  const double h = gtk_widget_get_allocated_height(area);
  GdkRGBA colour;
  gtk_style_context_get_color(gtk_widget_get_style_context(area), GTK_STATE_FLAG_NORMAL, &colour);
  cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, 0.15);
  cairo_rectangle(cr, 0, h - 1, w, 1);
  cairo_fill(cr);
  // One value makes no line, so only the baseline is drawn.
  if (values->size() < 2) return FALSE;
  // The floor of 1 avoids dividing by zero when all values are 0, and keeps small values low: 0.2
  // reaches a fifth of the height.
  const double top = std::max(1.0, *std::max_element(values->begin(), values->end()));
  // The last 30 s fill the width whatever has been gathered: the newest at the right edge.
  const double step = w / static_cast<double>(kGraphSlots - 1);
  // Sixty points have 59 gaps. At a width of 118 the step is 2, so 31 values start at x = 58 and
  // end at 118.
  const double x0 = w - step * static_cast<double>(values->size() - 1);
  cairo_set_source_rgba(cr, 0.21, 0.52, 0.89, 1.0);
  cairo_set_line_width(cr, 1.5);
  for (size_t i = 0; i < values->size(); ++i) {
    const double x = x0 + step * static_cast<double>(i);
    // Cairo's y grows downwards. At a height of 40, zero lies at 38 and the largest value at 2,
    // which leaves room for the line's thickness and the baseline.
    const double y = h - 2 - ((*values)[i] / top) * (h - 4);
    if (i == 0) {
      cairo_move_to(cr, x, y);
    } else {
      cairo_line_to(cr, x, y);
    }
  }
  cairo_stroke(cr);
  return FALSE;
}

GtkWidget* text(const std::string& t, bool dim) {
  GtkWidget* l = gtk_label_new(t.c_str());
  gtk_label_set_xalign(GTK_LABEL(l), 0);
  if (dim) gtk_style_context_add_class(gtk_widget_get_style_context(l), "dim-label");
  return l;
}

GtkWidget* bold(const std::string& t) {
  GtkWidget* l = gtk_label_new(nullptr);
  gchar* m = g_markup_printf_escaped("<b>%s</b>", t.c_str());
  gtk_label_set_markup(GTK_LABEL(l), m);
  g_free(m);
  gtk_label_set_xalign(GTK_LABEL(l), 0);
  return l;
}

}  // namespace

// Makes no widget, so GTK is first needed by show().
GtkStatisticsWindow::GtkStatisticsWindow(MainLoop& loop) : loop_(loop) {}

GtkStatisticsWindow::~GtkStatisticsWindow() {
  if (window_ != nullptr) {
    gtk_widget_destroy(window_);
    g_object_unref(window_);
  }
}

void GtkStatisticsWindow::show(const StatisticsView& view, std::function<void()> closed) {
  closed_ = std::move(closed);
  if (window_ == nullptr) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(window_);
    gtk_window_set_role(GTK_WINDOW(window_), "statistics");
    gtk_window_set_icon_name(GTK_WINDOW(window_), kAppIcon);
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    g_signal_connect(window_, "delete-event",
                     G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer self) -> gboolean {
                       auto* me = static_cast<GtkStatisticsWindow*>(self);
                       gtk_widget_hide(w);
                       // The handler is connected once but reads closed_ when the posted call
                       // runs, so it serves the function of the latest show().
                       me->loop_.post([me, alive = std::weak_ptr<bool>(me->alive_)] {
                         if (alive.lock() && me->closed_) me->closed_();
                       });
                       return TRUE;  // kept for the next time
                     }),
                     this);
  }
  // The old graphs point into the vectors replaced here. No turn of the main loop, and so no
  // drawing, may come between this and rebuild() destroying them; the same holds in update().
  view_ = view;
  gtk_window_set_title(GTK_WINDOW(window_), view_.title.c_str());
  rebuild();
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

void GtkStatisticsWindow::update(const StatisticsView& view) {
  // Updates to a hidden window are dropped; the next show() brings its own view.
  if (window_ == nullptr || !gtk_widget_get_visible(window_) || view == view_) return;
  view_ = view;
  rebuild();
}

void GtkStatisticsWindow::rebuild() {
  if (content_ != nullptr) gtk_widget_destroy(content_);
  content_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(content_), 18);
  if (!view_.note.empty()) gtk_box_pack_start(GTK_BOX(content_), text(view_.note, true), 0, 0, 0);
  for (const auto& section : view_.sections) {
    gtk_box_pack_start(GTK_BOX(content_), bold(section.title), FALSE, FALSE, 0);
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 16);
    gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
    int row = 0;
    // By reference, since the address of the history is handed to the draw handler below; a copy
    // would be gone after this turn of the loop.
    for (const auto& figure : section.figures) {
      gtk_grid_attach(GTK_GRID(grid), text(figure.label, true), 0, row, 1, 1);
      GtkWidget* value = text(figure.value, false);
      // A minimum width, so the graphs stay put while the figures change length.
      gtk_widget_set_size_request(value, 110, -1);
      gtk_grid_attach(GTK_GRID(grid), value, 1, row, 1, 1);
      if (!figure.history.empty()) {
        GtkWidget* area = gtk_drawing_area_new();
        gtk_widget_set_size_request(area, kGraphWidth, kGraphHeight);
        // The values live in view_, which is replaced only together with these widgets.
        g_signal_connect(area, "draw", G_CALLBACK(drawGraph),
                         const_cast<std::vector<double>*>(&figure.history));
        gtk_grid_attach(GTK_GRID(grid), area, 2, row, 1, 1);
      }
      ++row;
    }
    for (const auto& line : section.lines) {
      // Lines go on below the figures and span the label, value and graph columns: after two
      // figures in rows 0 and 1, the first line takes row 2.
      gtk_grid_attach(GTK_GRID(grid), text(line, false), 0, row++, 3, 1);
    }
    gtk_box_pack_start(GTK_BOX(content_), grid, FALSE, FALSE, 0);
  }
  gtk_container_add(GTK_CONTAINER(window_), content_);
  gtk_widget_show_all(content_);
}

void LoggedStatisticsWindow::show(const StatisticsView&, std::function<void()> closed) {
  logLine("statistics: no display to show them on");
  // Called before show() returns, not through the loop, so the caller must be ready for it by
  // then.
  if (closed) closed();
}

}  // namespace raze::platform::desktop
