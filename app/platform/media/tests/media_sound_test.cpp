/*
 * Runs PulseSoundCapture against real sound servers: a tone heard from the default output, a
 * server that ends during capture, and one that cannot be reached. Blocks and stop reasons come in
 * on the capture's thread and are stored in Heard under its mutex, while the test's thread starts
 * and stops the capture and checks what was stored. The tone is played from a third thread.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine_clock.h"
#include "private_servers.h"
#include "pulse_sound_capture.h"
#include "test_env.h"

namespace raze::platform::media {
namespace {

using namespace std::chrono_literals;

// A 1 kHz tone at half scale (-6 dBFS) played on the default output until the end of scope.
class Tone {
 public:
  Tone() {
    // Started in the body, when done_ is already initialised, since the thread reads it.
    thread_ = std::thread([this] {
      const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
      int error = 0;
      pa_simple* out = pa_simple_new(nullptr, "raze-test", PA_STREAM_PLAYBACK, nullptr, "tone",
                                     &spec, nullptr, nullptr, &error);
      // The thread ends quietly here; the missing tone then shows in the test's level check.
      if (out == nullptr) return;
      // 480 stereo frames are 10 ms, so 6000 blocks make the minute. n runs on from block to
      // block, which keeps the sine free of jumps.
      std::vector<float> block(480 * 2);
      // Written in real time by the server's pull; bounded to a minute should nobody stop it.
      for (int n = 0, i = 0; i < 6000 && !done_.load(); ++i) {
        for (size_t f = 0; f < 480; ++f, ++n) {
          block[2 * f] = block[2 * f + 1] =
              0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * n / 48000.0));
        }
        if (pa_simple_write(out, block.data(), block.size() * sizeof(float), &error) < 0) break;
      }
      pa_simple_free(out);
    });
  }
  ~Tone() {
    // Must come before the join, which would otherwise last until the minute is up. The flag is
    // read once a block.
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

struct Heard {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<float> samples;  // interleaved, since `from`
  std::vector<uint64_t> stamps;
  std::vector<std::string> threads;
  std::vector<std::string> stops;
  // Counts from the start of capture: clear() leaves it alone.
  size_t blocks = 0;

  void add(const float* s, size_t frames, uint64_t us) {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::lock_guard lock(mutex);
    // Copies the block, two floats a frame: 480 frames add 960 samples.
    samples.insert(samples.end(), s, s + frames * 2);
    stamps.push_back(us);
    threads.emplace_back(name);
    ++blocks;
  }
  void stopped(const std::string& why) {
    std::lock_guard lock(mutex);
    stops.push_back(why);
    changed.notify_all();
  }
  void clear() {
    std::lock_guard lock(mutex);
    samples.clear();
    stamps.clear();
    threads.clear();
  }
};

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running.
    ASSERT_NE(std::getenv("RAZE_TEST_DESKTOP"), nullptr)
        << "this test needs the test desktop (and its sound server): run it under "
           "scripts/with-desktop.sh";
  }
  bool start(std::string* error) {
    return capture_.start(
        [this](const float* s, size_t frames, uint64_t us) { heard_.add(s, frames, us); },
        [this](const std::string& why) { heard_.stopped(why); }, error);
  }

  // Declared ahead of capture_ so that it is destroyed after it, as the callbacks write here.
  Heard heard_;
  PulseSoundCapture capture_;
};

TEST_F(SoundTest, HearsAToneOnTheDefaultOutput) {
  std::string error;
  ASSERT_TRUE(start(&error)) << error;
  Tone tone;
  // A null sink renders in lumps at first.
  std::this_thread::sleep_for(2500ms);
  heard_.clear();
  const uint64_t from = engineNowUs();
  std::this_thread::sleep_for(1000ms);
  const uint64_t to = engineNowUs();
  capture_.stop();
  // Taken once stop() has returned; a block that still came in the next 200 ms would raise the
  // count.
  const size_t blocks = heard_.blocks;
  std::this_thread::sleep_for(200ms);

  std::lock_guard lock(heard_.mutex);
  EXPECT_EQ(heard_.blocks, blocks) << "no block after stop";
  ASSERT_FALSE(heard_.stamps.empty());
  for (size_t i = 0; i < heard_.stamps.size(); ++i) {
    EXPECT_GE(heard_.stamps[i], from);
    EXPECT_LE(heard_.stamps[i], to);
    if (i > 0) {
      EXPECT_GE(heard_.stamps[i], heard_.stamps[i - 1]);
    }
    EXPECT_EQ(heard_.threads[i], "link-audio");
  }
  const double seconds = static_cast<double>(to - from) / 1e6;
  const double frames = static_cast<double>(heard_.samples.size()) / 2;
  // Allows 40800 to 55200 frames a second, as blocks at either end of the window may fall in or
  // out.
  EXPECT_NEAR(frames / seconds, 48000, 48000 * 0.15) << "frames a second";
  float peak = 0;
  int crossings = 0;
  for (size_t i = 0; i < heard_.samples.size(); ++i) {
    peak = std::max(peak, std::fabs(heard_.samples[i]));
    // Samples are interleaved, so even i is the left channel and i - 2 the frame before it.
    if (i >= 2 && i % 2 == 0 && (heard_.samples[i - 2] < 0) != (heard_.samples[i] < 0)) {
      ++crossings;
    }
  }
  // Half scale is 20 * log10(0.5) = -6.02 dBFS.
  EXPECT_NEAR(20 * std::log10(peak), -6.0, 1.0) << "peak in dBFS";
  // A sine changes sign twice a cycle, so 2000 crossings in 48000 frames are 1000 Hz. Time is
  // counted in frames, not by the clock, so uneven delivery does not shift the pitch.
  EXPECT_NEAR(crossings / 2.0 / (frames / 48000), 1000, 50) << "Hz";
}

TEST_F(SoundTest, ServerGoingAwayStopsOnceWithAReason) {
  test_support::TempDir runtime;
  test_support::ScopedEnv env;
  env.set("XDG_RUNTIME_DIR", runtime.path().string());
  // Declared after runtime, so the server is gone before its directory object is destroyed.
  test_support::PrivateSoundServer server(runtime.path());
  ASSERT_FALSE(server.server().empty()) << "pulseaudio did not start";
  // Set before start(), so that the capture connects to the private server and the desktop's own
  // is left running.
  env.set("PULSE_SERVER", server.server());
  std::string error;
  ASSERT_TRUE(start(&error)) << error;
  server.end();
  {
    std::unique_lock lock(heard_.mutex);
    // The predicate also covers a stop reported before the wait began. The lock ends with this
    // block, or a second report could not get in during the sleep below.
    ASSERT_TRUE(heard_.changed.wait_for(lock, 3s, [&] { return !heard_.stops.empty(); }));
  }
  std::this_thread::sleep_for(200ms);
  // Stopping after the loss must not add a report of its own.
  capture_.stop();
  std::lock_guard lock(heard_.mutex);
  ASSERT_EQ(heard_.stops.size(), 1u);
  EXPECT_NE(heard_.stops[0].find("sound server"), std::string::npos) << heard_.stops[0];
}

TEST_F(SoundTest, NoServerIsAnErrorAtStart) {
  test_support::ScopedEnv env;
  env.set("PULSE_SERVER", "unix:/nonexistent/raze-no-sound");
  std::string error;
  EXPECT_FALSE(start(&error));
  EXPECT_NE(error.find("sound server"), std::string::npos) << error;
  // Stopping after a failed start must do no harm, and the failure is told through error alone,
  // never through onStop.
  capture_.stop();
  std::lock_guard lock(heard_.mutex);
  EXPECT_TRUE(heard_.stops.empty());
}

}  // namespace
}  // namespace raze::platform::media
