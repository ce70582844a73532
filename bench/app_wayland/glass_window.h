#pragma once
// A window of our own that changes grey ten times a second, and the delays from each change's
// commit (GTK's frame clock, after painting) to three stops: the frame source's picture, the
// frame handed over, and x264 having encoded it (what goes to link_send_frame). One for the
// Wayland and the X11 programs, so that their figures compare.

#include <gtk/gtk.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture.h"
#include "platform.h"

namespace raze::bench {

// x264 as both programs measure it: 1920x1080, 60 fps, 20 Mbit/s. Null with `error` set.
std::unique_ptr<platform::VideoEncoder> openGlassEncoder(std::string* error);

class GlassWindow {
 public:
  // Shows the window (GTK initialised) at `place` when given, else where the desktop puts it.
  explicit GlassWindow(const std::optional<GdkRectangle>& place);
  ~GlassWindow();
  GlassWindow(const GlassWindow&) = delete;
  GlassWindow& operator=(const GlassWindow&) = delete;

  // On the frame source's thread: encodes each complete frame and times those whose centre
  // shows the change waited for.
  void onFrame(const platform::Frame& frame, platform::VideoEncoder& encoder);

  // GTK's main loop: `settleMs` for the capture to set up, then the changes; a minute at most.
  void run(unsigned settleMs);

  // The figures, under "== a visible change on <what>"; `firstStop` names the first stop.
  void print(const std::string& what, const std::string& firstStop);

 private:
  static gboolean draw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static void afterPaint(GdkFrameClock*, gpointer self);
  static gboolean settled(gpointer self);
  static gboolean change(gpointer self);
  static gboolean tooLong(gpointer self);

  GtkWidget* window_ = nullptr;
  GtkWidget* area_ = nullptr;
  GdkFrameClock* clock_ = nullptr;
  gulong afterPaintId_ = 0;
  // Sources still in the main loop; removed when the run ends.
  guint settleId_ = 0, changeId_ = 0, limitId_ = 0;
  int changes_ = 0;

  std::atomic<int> shown_{0};  // the grey index painted last
  std::atomic<uint64_t> committedUs_{0};
  std::atomic<bool> waiting_{false};  // a change committed and not seen yet
  std::mutex mutex_;
  std::vector<double> toArrival_, toHandover_, toEncoded_;
};

// Starts a frame source with `start(onFrame, onStopped, &error)` (a pointer to the source, null
// with `error` set), runs the changes, stops it and prints the figures: the program's exit status.
template <typename Start>
int measureCapture(GlassWindow& glass, platform::VideoEncoder& encoder, Start start,
                   const std::string& what, const std::string& firstStop) {
  std::string error;
  std::atomic<bool> stopped{false};
  auto source = start([&](const platform::Frame& frame) { glass.onFrame(frame, encoder); },
                      [&](const std::string& why) {
                        std::printf("capture stopped: %s\n", why.c_str());
                        stopped.store(true);
                      },
                      &error);
  if (!source) {
    std::printf("no capture: %s\n", error.c_str());
    return 1;
  }
  glass.run(1500);  // the same pause on both: the portal's set-up, the window showing
  source->stop();
  if (stopped.load()) return 1;
  glass.print(what, firstStop);
  return 0;
}

}  // namespace raze::bench
