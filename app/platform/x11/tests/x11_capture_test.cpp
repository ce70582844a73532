/*
 * Runs the X11 frame source against real X servers and checks its colours, timing, threading,
 * refusals and endings. The source calls back on its own thread; those callbacks fill a locked
 * log, and the test thread waits on that log or samples the last picture in it. One fixture draws
 * plain windows on a monitor of the shared test desktop, so that expected pixel values can be
 * worked out beforehand. The other starts a private server whose monitor can be removed or which
 * can be ended. In both fixtures the source is stopped before the connections and the log go away.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine_clock.h"
#include "nv12_png.h"
#include "private_servers.h"
#include "test_env.h"
#include "x11_frame_source.h"

namespace raze::platform::x11 {
namespace {

using namespace std::chrono_literals;

// What the capture handed over: every frame's facts, and a copy of the last complete one.
class FrameLog {
 public:
  struct Entry {
    bool complete;
    int width;
    int height;
    uint64_t captureUs;
  };

  // Runs on the capture thread. The planes are copied and last_ is pointed at the copies, because
  // the test reads them after the callback has returned. Incomplete frames leave only their entry
  // and do not touch the last picture.
  void add(const Frame& f) {
    std::lock_guard lock(mutex_);
    entries_.push_back({f.complete, f.width, f.height, f.captureUs});
    if (f.complete) {
      last_ = f;
      y_.assign(f.y, f.y + static_cast<size_t>(f.yStride) * f.height);
      uv_.assign(f.uv, f.uv + static_cast<size_t>(f.uvStride) * f.height / 2);
      last_.y = y_.data();
      last_.uv = uv_.data();
    }
    changed_.notify_all();
  }
  void stopped(const std::string& why) {
    std::lock_guard lock(mutex_);
    stops_.push_back(why);
    changed_.notify_all();
  }
  // Waits (at most `limit`) until `ready` holds for the entries so far.
  bool waitFor(const std::function<bool(const std::vector<Entry>&)>& ready,
               std::chrono::milliseconds limit = 3s) {
    // `ready` runs with the mutex held, so it must work from the entries it is given: calling
    // another method of this log from it would deadlock.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return ready(entries_); });
  }
  // Waits for `count` more frames and returns them.
  std::vector<Entry> next(size_t count) {
    size_t from = size();
    waitFor([&](const std::vector<Entry>& e) { return e.size() >= from + count; });
    std::lock_guard lock(mutex_);
    return {entries_.begin() + static_cast<ptrdiff_t>(std::min(from, entries_.size())),
            entries_.end()};
  }
  std::vector<Entry> all() {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  size_t size() {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }
  std::vector<std::string> stops() {
    std::lock_guard lock(mutex_);
    return stops_;
  }
  bool waitForStop(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Returns at once if a stop was logged before the call, so a quick ending is not missed.
    return changed_.wait_for(lock, limit, [&] { return !stops_.empty(); });
  }
  // Y, Cb, Cr of the last complete frame at (x, y).
  std::vector<int> sample(int x, int y) {
    // Needs a complete frame in the log. Chroma is halved both ways and interleaved: for (525,
    // 525) luma comes from row 525, Cb and Cr from row 262 at bytes 524 and 525.
    std::lock_guard lock(mutex_);
    const uint8_t* c = last_.uv + static_cast<size_t>(y / 2) * last_.uvStride + (x / 2) * 2;
    return {last_.y[static_cast<size_t>(y) * last_.yStride + x], c[0], c[1]};
  }
  // The returned Frame still points at the log's own planes, which the next complete frame
  // overwrites. Use lastPicture() for bytes that must stay as they are.
  Frame lastComplete() {
    std::lock_guard lock(mutex_);
    return last_;
  }
  // The planes of the last complete frame, one after the other.
  std::vector<uint8_t> lastPicture() {
    std::lock_guard lock(mutex_);
    std::vector<uint8_t> bytes(y_);
    bytes.insert(bytes.end(), uv_.begin(), uv_.end());
    return bytes;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Entry> entries_;
  std::vector<std::string> stops_;
  Frame last_;
  std::vector<uint8_t> y_, uv_;
};

bool anyComplete(const std::vector<FrameLog::Entry>& e) {
  for (const auto& f : e) {
    if (f.complete) return true;
  }
  return false;
}

// A RandR monitor: the atom of its name, which the frame source takes as the display to capture,
// and its place in root coordinates.
struct Monitor {
  uint32_t atom = 0;
  xcb_rectangle_t area{};
};

std::optional<Monitor> findMonitor(xcb_connection_t* c, const std::string& name) {
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  // The 1 means "only if it exists": an unknown name yields atom 0 instead of creating a new atom,
  // and then no monitor matches.
  auto* atom = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 1, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
  auto* monitors = xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr);
  std::optional<Monitor> found;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors); atom && monitors && it.rem;
       xcb_randr_monitor_info_next(&it)) {
    if (it.data->name == atom->atom) {
      found = Monitor{it.data->name, {it.data->x, it.data->y, it.data->width, it.data->height}};
    }
  }
  std::free(atom);
  std::free(monitors);
  return found;
}

// The test desktop's primary monitor RIGHT (1920x1080 at 1280,0), windows of solid colours put
// on it, and a capture of it.
class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checked before connecting, so that the windows are not put on a developer's own screen by
    // accident.
    ASSERT_NE(std::getenv("RAZE_TEST_DESKTOP"), nullptr)
        << "this test needs the test desktop: run it under scripts/with-desktop.sh";
    c_ = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c_), 0);
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    auto right = findMonitor(c_, "RIGHT");
    ASSERT_TRUE(right) << "no monitor RIGHT";
    right_ = *right;
  }
  void TearDown() override {
    // The source goes first, while log_ is still there for its callbacks. The windows go next,
    // with a round trip, so the shared desktop is clear when the next test starts.
    if (source_) source_->stop();
    source_.reset();
    for (xcb_window_t w : windows_) xcb_destroy_window(c_, w);
    sync();
    xcb_disconnect(c_);
  }

  // A window of one colour (0xRRGGBB) at (x, y) of the monitor, shown at once.
  void window(int x, int y, int w, int h, uint32_t rgb) {
    xcb_window_t id = xcb_generate_id(c_);
    // X reads the values in the order of their mask bits: the background pixel, then
    // override-redirect. The latter keeps a window manager from moving or framing the window, so
    // it appears exactly where asked.
    const uint32_t values[] = {rgb, 1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, screen_->root,
                      static_cast<int16_t>(right_.area.x + x),
                      static_cast<int16_t>(right_.area.y + y), static_cast<uint16_t>(w),
                      static_cast<uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c_, id);
    windows_.push_back(id);
    // Returns after the server has handled the map request, so a time taken next is later than the
    // change on screen.
    sync();
  }
  // A window somewhere else: on LEFT, outside the captured monitor.
  void windowOutside(uint32_t rgb) { window(-1000, 200, 100, 100, rgb); }
  // X handles a connection's requests in order, so the reply to this cheap question proves that
  // all sent before it have been processed.
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  void start(int width, int height, int fps, const std::string& name = "link-stream-0") {
    std::string error;
    source_ = X11FrameSource::start(
        FrameSourceRequest{right_.atom, width, height, fps, name},
        [this](const Frame& f) { log_.add(f); },
        [this](const std::string& why) { log_.stopped(why); }, &error);
    ASSERT_NE(source_, nullptr) << error;
  }

  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  Monitor right_;
  std::vector<xcb_window_t> windows_;
  FrameLog log_;
  // Declared after log_, so it is destroyed before the log its callbacks write to.
  std::unique_ptr<X11FrameSource> source_;
};

struct Patch {
  const char* name;
  int x, y;
  uint32_t rgb;
  int y709, cb, cr;
};
// Expected values follow BT.709 video range. For red, Y = 16 + 219 x 0.2126 = 62.6, so 63; Cb =
// 128 - 224 x 0.1146 = 102.3, so 102; Cr = 128 + 112 = 240.
const Patch kPatches[] = {{"red", 100, 100, 0xff0000, 63, 102, 240},
                          {"green", 400, 100, 0x00ff00, 173, 42, 26},
                          {"blue", 700, 100, 0x0000ff, 32, 240, 118},
                          {"white", 1000, 100, 0xffffff, 235, 128, 128},
                          {"black", 1300, 600, 0x000000, 16, 128, 128}};

void expectPatches(FrameLog& log, double scale) {
  for (const Patch& p : kPatches) {
    // Samples the middle of each 200x200 patch, away from edges that scaling blends: red's is
    // (200, 200) at full size and (100, 100) at half. The tolerance of 1 allows for rounding.
    const int x = static_cast<int>((p.x + 100) * scale), y = static_cast<int>((p.y + 100) * scale);
    std::vector<int> got = log.sample(x, y);
    EXPECT_NEAR(got[0], p.y709, 1) << p.name << " Y at scale " << scale;
    EXPECT_NEAR(got[1], p.cb, 1) << p.name << " Cb at scale " << scale;
    EXPECT_NEAR(got[2], p.cr, 1) << p.name << " Cr at scale " << scale;
  }
}

TEST_F(CaptureTest, WindowsComeOutInTheirColoursAtAnySize) {
  // The background comes first, as later windows are stacked above it; drawn last, it would hide
  // the patches.
  window(0, 0, 1920, 1080, 0x336699);
  for (const Patch& p : kPatches) window(p.x, p.y, 200, 200, p.rgb);
  // Taken from the engine's clock, the one captureUs is compared with, so the frame's time must
  // fall between this reading and the one after it.
  const uint64_t before = media::engineNowUs();
  start(1920, 1080, 30);
  ASSERT_TRUE(log_.waitFor(anyComplete));
  Frame f = log_.lastComplete();
  EXPECT_EQ(f.width, 1920);
  EXPECT_EQ(f.height, 1080);
  EXPECT_GE(f.captureUs, before);
  EXPECT_LE(f.captureUs, media::engineNowUs());
  expectPatches(log_, 1.0);
  const char* artifacts = std::getenv("RAZE_ARTIFACTS");
  const std::string shots =
      artifacts != nullptr && *artifacts != '\0' ? artifacts : "/tmp/raze-shots";
  // `f` points into the log, so the picture is written before resize() makes a new frame replace
  // those bytes.
  EXPECT_TRUE(writeNv12Png(shots + "/media-capture-right.png", f.y, f.uv, f.width, f.height,
                           f.yStride, f.uvStride));

  std::string error;
  ASSERT_TRUE(source_->resize(960, 540, &error)) << error;
  ASSERT_TRUE(log_.waitFor([](const std::vector<FrameLog::Entry>& e) {
    return !e.empty() && e.back().width == 960 && e.back().complete;
  })) << "the first frame of a new size is complete";
  expectPatches(log_, 0.5);
  // An odd width cannot be split into NV12's two-pixel chroma columns, so the resize must be
  // refused with a reason.
  EXPECT_FALSE(source_->resize(961, 540, &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(CaptureTest, StillScreenGivesNoFramesUntilItChangesInside) {
  window(0, 0, 1920, 1080, 0x336699);
  start(1920, 1080, 30);
  ASSERT_TRUE(log_.waitFor(anyComplete)) << "the first frame is complete";
  // Settled: the window's own drawing may still come through for a frame or two.
  auto stillFor = [this](std::chrono::milliseconds quiet) {
    // Up to 20 tries: with 300 ms of quiet asked for, it gives up after about 6 seconds of
    // continued frames.
    for (int i = 0; i < 20; ++i) {
      const size_t before = log_.size();
      std::this_thread::sleep_for(quiet);
      if (log_.size() == before) return true;
    }
    return false;
  };
  ASSERT_TRUE(stillFor(300ms)) << "a still screen should give no frames";

  windowOutside(0xff0000);
  const size_t outside = log_.size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(log_.size(), outside) << "a change on another monitor gives no frame";

  // Index of the first entry after the change; the wait below looks only from there, so earlier
  // complete frames do not count.
  const size_t before = log_.size();
  window(501, 503, 49, 47, 0xffff00);  // odd edges: the part grabbed again grows to even ones
  ASSERT_TRUE(log_.waitFor([&](const std::vector<FrameLog::Entry>& e) {
    for (size_t i = before; i < e.size(); ++i) {
      if (e[i].complete) return true;
    }
    return false;
  })) << "a change inside gives a complete frame";
  // Yellow has a luma of 0.9278, so Y = 16 + 219 x 0.9278 = 219. The background 0x336699 gives 97
  // in the same way.
  EXPECT_NEAR(log_.sample(525, 525)[0], 219, 1) << "and it shows the change";
  // The window covers x 501 to 549 and y 503 to 549. Pixel (500, 502) is outside it but inside the
  // area once grown to even edges, so it shows whether that border was grabbed properly.
  EXPECT_NEAR(log_.sample(500, 502)[0], 97, 1) << "beside it the picture kept";
  EXPECT_NEAR(log_.sample(100, 100)[0], 97, 1) << "and far from it";

  // Kept as bytes, to compare with the whole grab asked for below. A partial update that went to
  // the wrong place would make the two differ.
  const std::vector<uint8_t> updated = log_.lastPicture();

  ASSERT_TRUE(stillFor(200ms));
  const size_t wanted = log_.size();
  source_->wantComplete();
  ASSERT_TRUE(log_.waitFor([&](const std::vector<FrameLog::Entry>& e) {
    // entries[wanted] is the very first frame after the request, and that one has to be complete,
    // not merely some later one.
    return e.size() > wanted && e[wanted].complete;
  })) << "a wanted complete frame comes of a still screen too";
  EXPECT_TRUE(log_.lastPicture() == updated) << "a whole grab finds the picture kept up to date";
}

// A change after a still while is grabbed at once, not at the next slot of a fixed clock; a
// screen that changes all the time is grabbed once a frame interval, never more. The margins
// are wide (a loaded machine must not fail it): at 1 fps each change comes half an interval
// before the next slot, so a slot clock would make it wait 500 ms; and grabs are counted
// against the time spent changing rather than timed one by one.
TEST_F(CaptureTest, GrabsWhenTheScreenChangesAtMostOnceAnInterval) {
  window(0, 0, 1920, 1080, 0x336699);
  start(640, 360, 1);
  ASSERT_TRUE(log_.waitFor(anyComplete));
  for (int i = 0; i < 2; ++i) {
    // Halfway between slots: 1.5 intervals after the last grab (and no grab meanwhile).
    size_t before = 0;
    // If a stray frame comes during the sleep, the last grab has moved and the change would no
    // longer fall halfway, so the wait is worked out afresh, up to five times.
    for (int tries = 0; tries < 5; ++tries) {
      before = log_.size();
      const uint64_t due = log_.all().back().captureUs + 1'500'000;
      const uint64_t now = media::engineNowUs();
      if (due > now) std::this_thread::sleep_for(std::chrono::microseconds(due - now));
      if (log_.size() == before) break;
    }
    const uint64_t changed = media::engineNowUs();
    window(200 + i * 100, 200, 40, 40, 0xff00ff);
    ASSERT_TRUE(log_.waitFor([&](const auto& e) { return e.size() > before; }, 3s));
    // The first frame logged after the change. Its own capture time is used, so the delay in
    // waking this thread does not count.
    const uint64_t grabbed = log_.all()[before].captureUs;
    EXPECT_LT(grabbed - changed, 350'000u) << "change " << i << " waited for a slot";
  }

  source_->stop();
  source_.reset();
  // The log keeps the first source's entries, so the new source's frames are counted from here.
  const size_t first = log_.size();
  start(640, 360, 10);
  ASSERT_TRUE(log_.waitFor([&](const auto& e) { return e.size() > first; }));
  const size_t from = log_.size();
  const auto began = std::chrono::steady_clock::now();
  int changes = 0;
  for (; changes < 300; ++changes) {
    // The colour differs each time, so a window put again on one of the 50 positions still changes
    // pixels there.
    window(100 + (changes % 50) * 10, 100, 20, 20, 0x00ff00 + static_cast<uint32_t>(changes));
    std::this_thread::sleep_for(5ms);
  }
  const auto spent = std::chrono::steady_clock::now() - began;
  const size_t frames = log_.size() - from;
  // One grab an interval: the time spent over 100 ms, and one for the start of the span.
  const size_t most = static_cast<size_t>(spent / 100ms) + 2;
  EXPECT_LE(frames, most) << changes << " changes in " << (spent / 1ms) << " ms";
  EXPECT_GE(frames, 3u) << "a changing screen keeps giving frames";
}

TEST_F(CaptureTest, RunsOnItsNamedThreadAndStopJoinsIt) {
  std::string name;
  std::string error;
  std::mutex mutex;
  source_ = X11FrameSource::start(
      FrameSourceRequest{right_.atom, 640, 360, 2, "link-stream-0-with-a-long-name"},
      [&](const Frame& f) {
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        // The name is stored before the frame is logged, so once the wait below sees an entry,
        // `name` has been set.
        std::lock_guard lock(mutex);
        name = buffer;
        log_.add(f);
      },
      [](const std::string&) {}, &error);
  ASSERT_NE(source_, nullptr) << error;
  ASSERT_TRUE(log_.waitFor([](const auto& e) { return !e.empty(); }));
  {
    std::lock_guard lock(mutex);
    // Linux thread names hold 16 bytes with the closing zero, so a longer name must be cut rather
    // than refused.
    EXPECT_EQ(name, "link-stream-0-w") << "the first 15 characters";
  }
  // At 2 frames a second the thread mostly sleeps; stop must not wait for its slot.
  const auto before = std::chrono::steady_clock::now();
  source_->stop();
  // An interval is 500 ms at this rate, so 200 ms shows that stop() woke the thread and did not
  // sit out the slot.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 200ms);
  const size_t frames = log_.size();
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(log_.size(), frames) << "no frame after stop";
}

// Here stop() is called on the capture thread itself, which cannot join itself. It has to return
// there, and a later reset() from the test's thread must finish the job.
TEST_F(CaptureTest, StopFromWithinAFrameEndsTheThread) {
  std::string error;
  std::atomic<int> frames{0};
  std::unique_ptr<X11FrameSource>* self = &source_;
  source_ = X11FrameSource::start(
      FrameSourceRequest{right_.atom, 320, 180, 60, "link-stream-1"},
      [&frames, self](const Frame&) {
        ++frames;
        (*self)->stop();
      },
      [](const std::string&) {}, &error);
  ASSERT_NE(source_, nullptr) << error;
  std::this_thread::sleep_for(300ms);
  // At 60 frames a second the 300 ms span holds about 18 intervals; still, the frame that called
  // stop() must be the last.
  EXPECT_EQ(frames.load(), 1);
  source_.reset();
}

TEST_F(CaptureTest, RefusesWhatCannotBeCaptured) {
  std::string error;
  // No monitor bears this atom, so the start must return null and say so, not capture something
  // else.
  EXPECT_EQ(X11FrameSource::start(
                FrameSourceRequest{12345, 640, 360, 30, "x"}, [](const Frame&) {},
                [](const std::string&) {}, &error),
            nullptr);
  EXPECT_NE(error.find("no display"), std::string::npos) << error;
  // An odd width is refused at the start as it is in resize().
  EXPECT_EQ(X11FrameSource::start(
                FrameSourceRequest{right_.atom, 641, 360, 30, "x"}, [](const Frame&) {},
                [](const std::string&) {}, &error),
            nullptr);
}

// A server of the test's own, whose monitors may change and which may end.
class CaptureEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("RAZE_TEST_DESKTOP"), nullptr)
        << "this test needs the test desktop: run it under scripts/with-desktop.sh";
    ASSERT_FALSE(server_.display().empty()) << "Xvfb did not start";
    // Set before any connection is made: xcb_connect with a null name reads DISPLAY, which must by
    // then name the private server.
    env_.set("DISPLAY", server_.display());
    // Defines a monitor of 400x300 pixels (100x80 mm) at (100, 100). "none" ties it to no output,
    // so it can be deleted again while the server runs.
    ASSERT_EQ(xrandr("--setmonitor TEST 400/100x300/80+100+100 none"), 0);
    c_ = xcb_connect(nullptr, nullptr);
    auto monitor = findMonitor(c_, "TEST");
    ASSERT_TRUE(monitor);
    std::string error;
    source_ = X11FrameSource::start(
        FrameSourceRequest{monitor->atom, 400, 300, 30, "link-stream-0"},
        [this](const Frame& f) { log_.add(f); },
        [this](const std::string& why) { log_.stopped(why); }, &error);
    ASSERT_NE(source_, nullptr) << error;
    // Each test starts with capture known to be running, so that a stop seen later comes from what
    // the test did and not from a failed start.
    ASSERT_TRUE(log_.waitFor(anyComplete));
  }
  void TearDown() override {
    if (source_) source_->stop();
    if (c_ != nullptr) xcb_disconnect(c_);
  }
  int xrandr(const std::string& arguments) {
    return std::system(("DISPLAY=" + server_.display() + " xrandr " + arguments).c_str());
  }

  // Declared first and so destroyed last, after the source and the log, and after env_ has put
  // DISPLAY back.
  test_support::PrivateXServer server_;
  test_support::ScopedEnv env_;
  xcb_connection_t* c_ = nullptr;
  FrameLog log_;
  std::unique_ptr<X11FrameSource> source_;
};

TEST_F(CaptureEndTest, MonitorGoingAwayStopsOnceWithAReason) {
  ASSERT_EQ(xrandr("--delmonitor TEST"), 0);
  ASSERT_TRUE(log_.waitForStop(2s));
  const size_t frames = log_.size();
  // Leaves time for a second report or a late frame to arrive, since the comparisons below demand
  // exactly one stop and no more frames.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(log_.stops(), std::vector<std::string>{"the display went away"});
  EXPECT_EQ(log_.size(), frames) << "no frame after the end";
}

TEST_F(CaptureEndTest, ServerGoingAwayStopsOnceWithAReason) {
  // The connection breaks with no monitor change announced first, so the reason must differ from
  // that of a removed monitor.
  server_.end();
  ASSERT_TRUE(log_.waitForStop(2s));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(log_.stops(), std::vector<std::string>{"the X server closed the connection"});
}

}  // namespace
}  // namespace raze::platform::x11
