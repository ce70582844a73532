/*
 * Flips a window between two greys and times how long each flip takes to come back through the
 * capture and the encoder. Timers on GTK's main loop drive it: after a settling pause a repeating
 * timer picks the other grey, the draw handler paints it, and the frame clock's after-paint signal
 * stamps the commit. The capture's thread checks the centre of each complete frame for that grey,
 * records the delays and clears `waiting_`, which lets the timer make the next change. Atomics
 * carry this exchange between the two threads, while the mutex guards the recorded delays.
 */
#include "glass_window.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine_clock.h"
#include "figures.h"
#include "media_parts.h"

namespace raze::bench {
namespace {

using raze::platform::media::engineNowUs;

constexpr int kChanges = 100;
constexpr guint kChangeMs = 100;
constexpr guint kLimitSeconds = 60;  // the changes take 10 s; a stalled capture ends it here

// Two greys far apart in luma, so that a decoded sample cannot mistake one for the other.
constexpr double kGreys[2] = {0.2, 0.8};

// Zero stands for a source no longer in the loop. Callbacks that end their own source zero its id
// first, so it is not removed twice, and run() and the destructor can both call this.
void removeSource(guint* id) {
  if (*id != 0) g_source_remove(*id);
  *id = 0;
}

}  // namespace

std::unique_ptr<platform::VideoEncoder> openGlassEncoder(std::string* error) {
  platform::EncoderSettings settings;
  settings.width = 1920;
  settings.height = 1080;
  settings.fps = 60;
  settings.kbps = 20000;
  return platform::media::makeVideoEncoders()->open(settings, error);
}

GlassWindow::GlassWindow(const std::optional<GdkRectangle>& place) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (place) {
    gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window_), place->width, place->height);
    gtk_window_move(GTK_WINDOW(window_), place->x, place->y);
  }
  area_ = gtk_drawing_area_new();
  gtk_container_add(GTK_CONTAINER(window_), area_);
  g_signal_connect(area_, "draw", G_CALLBACK(draw), this);
  // Where the compositor places windows itself (GNOME), over the whole output.
  if (std::getenv("RAZE_TEST_FULLSCREEN") != nullptr) gtk_window_fullscreen(GTK_WINDOW(window_));
  gtk_widget_show_all(window_);
  // The window has a frame clock only once realized, so this follows the showing. The reference
  // keeps the clock alive until the destructor has disconnected the handler.
  clock_ = GDK_FRAME_CLOCK(g_object_ref(gtk_widget_get_frame_clock(window_)));
  afterPaintId_ = g_signal_connect(clock_, "after-paint", G_CALLBACK(afterPaint), this);
}

// The timers and the after-paint handler carry `this`, so they go before the window does.
GlassWindow::~GlassWindow() {
  removeSource(&settleId_);
  removeSource(&changeId_);
  removeSource(&limitId_);
  g_signal_handler_disconnect(clock_, afterPaintId_);
  g_object_unref(clock_);
  gtk_widget_destroy(window_);
}

gboolean GlassWindow::draw(GtkWidget* widget, cairo_t* cr, gpointer self) {
  const double g = kGreys[static_cast<GlassWindow*>(self)->shown_.load()];
  cairo_set_source_rgb(cr, g, g, g);
  cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(widget),
                  gtk_widget_get_allocated_height(widget));
  cairo_fill(cr);
  return TRUE;
}

void GlassWindow::afterPaint(GdkFrameClock*, gpointer self) {
  auto* w = static_cast<GlassWindow*>(self);
  // The clock paints again and again; only the first paint after a change sets the stamp, and the
  // zero test keeps later ones from moving it.
  if (w->waiting_.load() && w->committedUs_.load() == 0) w->committedUs_.store(engineNowUs());
}

gboolean GlassWindow::settled(gpointer self) {
  auto* w = static_cast<GlassWindow*>(self);
  w->settleId_ = 0;
  w->changeId_ = g_timeout_add(kChangeMs, change, w);
  return G_SOURCE_REMOVE;
}

gboolean GlassWindow::change(gpointer self) {
  auto* w = static_cast<GlassWindow*>(self);
  // A change seen 130 ms after its tick lets the tick at 200 ms make the next one.
  if (w->waiting_.load()) return G_SOURCE_CONTINUE;  // the last change is not seen yet
  // The tick that would make change 101 ends the run, so the hundredth has been seen by then.
  if (++w->changes_ > kChanges) {
    w->changeId_ = 0;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  // `waiting_` is set last: were it set before the stamp is cleared, a frame could be timed
  // against the previous change's commit.
  w->committedUs_.store(0);
  w->shown_.store(1 - w->shown_.load());
  w->waiting_.store(true);
  gtk_widget_queue_draw(w->area_);
  return G_SOURCE_CONTINUE;
}

gboolean GlassWindow::tooLong(gpointer self) {
  static_cast<GlassWindow*>(self)->limitId_ = 0;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

void GlassWindow::run(unsigned settleMs) {
  settleId_ = g_timeout_add(settleMs, settled, this);
  limitId_ = g_timeout_add_seconds(kLimitSeconds, tooLong, this);
  gtk_main();
  // A finished run leaves the limit timer behind, and one cut short leaves the settling or the
  // change timer.
  removeSource(&settleId_);
  removeSource(&changeId_);
  removeSource(&limitId_);
}

void GlassWindow::onFrame(const platform::Frame& frame, platform::VideoEncoder& encoder) {
  const uint64_t handedUs = engineNowUs();
  if (!frame.complete) return;
  const uint8_t y = frame.y[(frame.height / 2) * frame.yStride + frame.width / 2];
  // Video-range luma of the grey painted last.
  const double want = 16 + 219 * kGreys[shown_.load()];
  const uint64_t committed = committedUs_.load();
  const bool seen = waiting_.load() && committed != 0 && std::abs(y - want) < 20;
  platform::EncodeOptions options;
  // Every complete frame is encoded, seen change or not, so the encoder's stream has no gaps.
  encoder.encode(frame, options);
  if (!seen) return;
  const uint64_t encodedUs = engineNowUs();
  auto ms = [committed](uint64_t us) {
    // The signed cast keeps a stamp from before the commit slightly negative: 200 us early reads
    // as -0.2 ms, not as a huge unsigned number.
    return static_cast<double>(static_cast<int64_t>(us - committed)) / 1000;
  };
  std::lock_guard lock(mutex_);
  toArrival_.push_back(ms(frame.captureUs));
  toHandover_.push_back(ms(handedUs));
  toEncoded_.push_back(ms(encodedUs));
  // Cleared only after the delays are stored, as this allows the GTK thread to start the next
  // change.
  waiting_.store(false);
}

void GlassWindow::print(const std::string& what, const std::string& firstStop) {
  std::lock_guard lock(mutex_);
  std::printf("\n== a visible change on %s, %zu of %d changes seen\n", what.c_str(),
              toEncoded_.size(), kChanges);
  std::printf("  commit to %-21s %s\n", firstStop.c_str(), p50p99(toArrival_).c_str());
  std::printf("  commit to the frame handed over %s\n", p50p99(toHandover_).c_str());
  std::printf("  commit to encoded (link_send_frame) %s\n", p50p99(toEncoded_).c_str());
}

}  // namespace raze::bench
