/*
 * Photographs GTK windows and gives xdotool the window ids and screen points it needs. shoot reads
 * a window's pixels, judges whether something is drawn there and saves a PNG in shotsDir. Widgets
 * have to be realized before they are passed in.
 */
#include "shots.h"

#include <gdk/gdkx.h>

#include <cstdlib>

namespace raze::platform::desktop {

std::filesystem::path shotsDir() {
  const char* artifacts = std::getenv("RAZE_ARTIFACTS");
  std::filesystem::path dir =
      artifacts != nullptr && *artifacts != '\0' ? artifacts : "/tmp/raze-shots";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

std::optional<Shot> shoot(GtkWidget* widget, const std::string& name) {
  GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
  if (window == nullptr || !gdk_window_is_viewable(window)) return std::nullopt;
  Shot shot;
  shot.width = gdk_window_get_width(window);
  shot.height = gdk_window_get_height(window);
  GdkPixbuf* pixels = gdk_pixbuf_get_from_window(window, 0, 0, shot.width, shot.height);
  if (pixels == nullptr) return std::nullopt;
  const int channels = gdk_pixbuf_get_n_channels(pixels);
  // Rows may be padded, so a row starts at y * stride and not at y * width * channels.
  const int stride = gdk_pixbuf_get_rowstride(pixels);
  const guchar* data = gdk_pixbuf_read_pixels(pixels);
  int darkest = 255, lightest = 0;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const guchar* p = data + y * stride + x * channels;
      // A rough brightness from 0 to 255: pure green gives 255 * 6 / 10 = 153.
      const int luma = (p[0] * 3 + p[1] * 6 + p[2]) / 10;
      darkest = std::min(darkest, luma);
      lightest = std::max(lightest, luma);
    }
  }
  // Both ends are required, so an evenly filled window fails: grey 128 is neither below 100 nor
  // above 150.
  shot.content = darkest < 100 && lightest > 150;
  shot.file = shotsDir() / (name + ".png");
  gdk_pixbuf_save(pixels, shot.file.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixels);
  return shot;
}

unsigned long xid(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
  return window != nullptr ? gdk_x11_window_get_xid(window) : 0;
}

std::pair<int, int> centreOnScreen(GtkWidget* widget) {
  GtkAllocation a{};
  gtk_widget_get_allocation(widget, &a);
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
  // Windowless widgets are placed relative to their parent's window.
  if (!gtk_widget_get_has_window(widget)) {
    // With the parent's window at 1300,50, a 100×40 button at 10,20 has its centre at 1360,90.
    x += a.x;
    y += a.y;
  }
  return {x + a.width / 2, y + a.height / 2};
}

bool xdotool(const std::string& arguments) {
  return std::system(("xdotool " + arguments).c_str()) == 0;
}

}  // namespace raze::platform::desktop
