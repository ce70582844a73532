// The frame sources' shared life cycle with a stand-in worker: the request checked, wishes
// reaching the thread once, a stop that joins (or, from a callback, does not wait), and an end
// told once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "threaded_frame_source.h"

namespace raze::platform::media {
namespace {

using namespace std::chrono_literals;

// Delivers a frame each millisecond with what it picked up; ends by itself after `endAfter`
// frames (0: never).
class CountingWorker final : public FrameWorker {
 public:
  CountingWorker(std::function<void(const Frame&)> onFrame,
                 std::function<void(const std::string&)> onStop, int endAfter = 0)
      : FrameWorker(std::move(onFrame), std::move(onStop)), endAfter_(endAfter) {}

  void run() override {
    threadName = currentName();
    int width = 16, height = 8;
    for (int n = 1; !stopping(); ++n) {
      // Width and height live outside the loop because takeNewSize() hands over each size once;
      // later frames must go on using it.
      if (const auto size = takeNewSize()) {
        width = size->width;
        height = size->height;
      }
      Frame frame;
      frame.width = width;
      frame.height = height;
      frame.complete = takeCompleteWanted();
      deliver(frame);
      // Counting starts at 1, so an endAfter_ of 0 never matches and only a stop ends the loop.
      if (n == endAfter_) return end("gone");
      std::this_thread::sleep_for(1ms);
    }
  }
  void wake() override { ++wakes; }

  // The thread writes this count too, through stop() from a callback, so it is atomic.
  std::atomic<int> wakes{0};
  // A plain string, written once at the start of run(); read it only after a stop() that joined
  // the thread.
  std::string threadName;

 private:
  static std::string currentName() {
    // Linux limits a thread name to 15 bytes and a null, and pthread_getname_np refuses a smaller
    // buffer.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
  }
  int endAfter_;
};

// Opens up the protected constructor. The test keeps its own pointer to the worker, so it can read
// the counters after the source has stopped.
class TestSource final : public ThreadedFrameSource {
 public:
  TestSource(const std::shared_ptr<CountingWorker>& worker, const std::string& name)
      : ThreadedFrameSource(worker, name) {}
};

// Polls about once a millisecond for at least two seconds before giving up. The last call to
// done() counts a condition that came true during the final sleep.
bool waitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(1ms);
  return done();
}

TEST(FrameRequest, WantsAnEvenSizeOfAtLeast2x2AndARateOfAtLeast1) {
  struct Case {
    int width, height, fps;
    bool ok;
  };
  const Case cases[] = {{1920, 1080, 60, true}, {2, 2, 1, true},     {1921, 1080, 60, false},
                        {1920, 1081, 60, false}, {0, 0, 60, false},  {1, 2, 60, false},
                        {-2, 2, 60, false},      {1920, 1080, 0, false}};
  for (const auto& c : cases) {
    // Fresh for each case, since checkFrameRequest() writes it only on a refusal; an accepted
    // request must leave it empty.
    std::string error;
    EXPECT_EQ(checkFrameRequest(c.width, c.height, c.fps, &error), c.ok)
        << c.width << "x" << c.height << "@" << c.fps;
    EXPECT_EQ(error.empty(), c.ok) << error;
  }
}

// Follows one source through a complete-frame wish, a refused and an accepted resize, then a stop.
// The counters are atomic because the callbacks run on the worker's thread.
TEST(ThreadedFrameSource, WishesReachTheThreadOnceAndAStopEndsTheFrames) {
  std::atomic<int> frames{0}, complete{0};
  std::atomic<int> lastWidth{0};
  std::atomic<int> stops{0};
  auto worker = std::make_shared<CountingWorker>(
      [&](const Frame& f) {
        ++frames;
        if (f.complete) ++complete;
        lastWidth = f.width;
      },
      [&](const std::string&) { ++stops; });
  TestSource source(worker, "a-thread-name-longer-than-15");
  ASSERT_TRUE(waitFor([&] { return frames.load() > 0; }));

  source.wantComplete();
  // takeCompleteWanted() clears the wish as it reads it, so one call marks one frame. The count is
  // checked again after the stop, when many more frames have passed.
  ASSERT_TRUE(waitFor([&] { return complete.load() == 1; }));
  std::string error;
  // An odd width is refused before the worker's size is touched, so the frames keep their old
  // size.
  EXPECT_FALSE(source.resize(33, 20, &error));
  EXPECT_EQ(error, "the picture size must be even and at least 2x2");
  EXPECT_TRUE(source.resize(64, 36, &error));
  ASSERT_TRUE(waitFor([&] { return lastWidth.load() == 64; }));

  source.stop();
  const int seen = frames.load();
  // At about a frame a millisecond, a thread still running would add many frames in this time.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(frames.load(), seen) << "a frame came after stop() returned";
  EXPECT_EQ(complete.load(), 1);
  EXPECT_EQ(stops.load(), 0) << "a stop asked for is not an end";
  EXPECT_GE(worker->wakes.load(), 1);
  // The first 15 bytes of the name asked for. The join in stop() orders the thread's write before
  // this read.
  EXPECT_EQ(worker->threadName, "a-thread-name-l");
}

// The third frame's callback stops its own source. A join there would wait for itself, so stop()
// only sets the flag and the loop ends once the callback returns.
TEST(ThreadedFrameSource, AStopFromItsOwnCallbackDoesNotWait) {
  std::atomic<int> frames{0};
  std::unique_ptr<TestSource> source;
  std::atomic<bool> started{false};
  auto worker = std::make_shared<CountingWorker>(
      [&](const Frame&) {
        while (!started.load()) std::this_thread::yield();
        if (++frames == 3) source->stop();
      },
      [](const std::string&) {});
  source = std::make_unique<TestSource>(worker, "cb-stop");
  started = true;
  ASSERT_TRUE(waitFor([&] { return frames.load() >= 3; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(frames.load(), 3);
  // Destroyed on the test's thread, so this stop() does join, while the locals the callback refers
  // to still exist.
  source.reset();
}

TEST(ThreadedFrameSource, AnEndIsToldOnceAndNotAfterAStop) {
  std::atomic<int> stops{0};
  std::string reason;
  auto worker = std::make_shared<CountingWorker>(
      [](const Frame&) {},
      [&](const std::string& why) {
        // Written before the count goes up, so whoever sees stops at 1 can read the reason.
        reason = why;
        ++stops;
      },
      /*endAfter=*/5);
  TestSource source(worker, "ends");
  ASSERT_TRUE(waitFor([&] { return stops.load() == 1; }));
  // end() has already set the stopping flag; this call joins the finished thread and must not tell
  // the end again.
  source.stop();
  EXPECT_EQ(stops.load(), 1);
  EXPECT_EQ(reason, "gone");

  std::atomic<int> laterStops{0};
  auto stopped = std::make_shared<CountingWorker>(
      [](const Frame&) {}, [&](const std::string&) { ++laterStops; }, /*endAfter=*/0);
  {
    TestSource dropped(stopped, "dropped");
  }  // destroyed: stopped and joined
  EXPECT_EQ(laterStops.load(), 0);
}

}  // namespace
}  // namespace raze::platform::media
