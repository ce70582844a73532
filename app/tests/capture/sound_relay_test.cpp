// Sound on its way to the engine: blocks handed on as they come, and the 10-second report.

#include "capture/sound_relay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "fake_engine.h"
#include "log_recorder.h"
#include "sim_media.h"

namespace raze::app::test {
namespace {

constexpr uint64_t kMs = 1000;
constexpr uint64_t kT0 = 100'000'000;

class Sound : public ::testing::Test {
 protected:
  // A block of `frames` stereo frames at `level`, arriving at `now`, stamped `us`.
  void block(size_t frames, float level, uint64_t now, uint64_t us) {
    std::vector<float> samples(frames * 2, level);
    samples[1] = -level;
    engine_.setNow(now);
    relay_.onSamples(samples.data(), frames, us);
  }
  std::vector<std::string> reports() const { return log_.starting("sound: "); }

  FakeEngine engine_;
  LogRecorder log_;
  SoundRelay relay_{engine_};
};

TEST_F(Sound, ReportsAtOnceThenEveryTenSeconds) {
  block(480, 0.5f, kT0, kT0);
  ASSERT_EQ(reports().size(), 1u);  // the first block is a period of its own
  EXPECT_EQ(reports()[0],
            "sound: 10 ms in 10 s, peak -6.0 dB, 1 buffers of 480-480, longest wait 0 ms, age "
            "0-0 ms");
  // 10 s of 480-frame blocks every 10 ms, each 3 ms old.
  for (uint64_t i = 1; i <= 1000; ++i) {
    block(480, 0.5f, kT0 + i * 10 * kMs, kT0 + i * 10 * kMs - 3 * kMs);
  }
  ASSERT_EQ(reports().size(), 2u);
  EXPECT_EQ(reports()[1],
            "sound: 10000 ms in 10 s, peak -6.0 dB, 1000 buffers of 480-480, longest wait 10 ms, "
            "age 3-3 ms");
  EXPECT_EQ(engine_.audio().size(), 1001u);
  EXPECT_EQ(engine_.audio().back().frames, 480u);
  EXPECT_EQ(engine_.audio().back().us, kT0 + 10000 * kMs - 3 * kMs);
}

TEST_F(Sound, SizesGapsAgesAndSilenceInTheReport) {
  block(480, 0, kT0, kT0);
  block(240, 0, kT0 + 25 * kMs, kT0 + 30 * kMs);  // stamped in the future: age 0
  block(960, 0, kT0 + 40 * kMs, kT0 + 20 * kMs);
  block(480, 0, kT0 + 10000 * kMs, kT0 + 10000 * kMs);
  ASSERT_EQ(reports().size(), 2u);
  EXPECT_EQ(reports()[1],
            "sound: 35 ms in 10 s, peak -inf dB, 3 buffers of 240-960, longest wait 9960 ms, age "
            "0-20 ms");
}

TEST_F(Sound, AFailedStartIsLoggedAndLeavesNoCapture) {
  platform::sim::SimSound capture;
  capture.startError = "no sound server";
  EXPECT_FALSE(relay_.start(capture));
  EXPECT_TRUE(log_.has("sound: no sound server"));
  EXPECT_FALSE(capture.running());
}

TEST_F(Sound, CapturedBlocksReachTheEngineUntilStopped) {
  platform::sim::SimSound capture;
  ASSERT_TRUE(relay_.start(capture));
  const std::vector<float> samples(960, 0.25f);
  EXPECT_TRUE(capture.deliver(samples.data(), 480, kT0));
  relay_.stop();
  EXPECT_FALSE(capture.deliver(samples.data(), 480, kT0 + 10 * kMs));
  ASSERT_EQ(engine_.audio().size(), 1u);
  EXPECT_EQ(engine_.audio()[0].first, 0.25f);
}

TEST(SoundBack, AfterTheServerWentAwayTheCaptureIsStartedAgainUntilItWorks) {
  FakeEngine engine;
  LogRecorder log;
  platform::sim::SimSound capture;
  SoundRelay relay(engine, std::chrono::milliseconds(5), std::chrono::milliseconds(20));
  ASSERT_TRUE(relay.start(capture));
  const std::vector<float> samples(960, 0.25f);
  const auto waitFor = [](const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  };

  // The server restarts: the first tries find nothing, a later one gets the sound back.
  capture.startError = "no sound server";
  capture.endByItself("the sound server went away");
  EXPECT_TRUE(
      log.has("sound: stopped: the sound server went away; reconnecting to the sound "
              "server"));
  EXPECT_FALSE(capture.deliver(samples.data(), 480, kT0));
  ASSERT_TRUE(waitFor([&] { return capture.starts() == 1; }));  // still the first start
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  capture.startError.reset();
  ASSERT_TRUE(waitFor([&] { return capture.running(); }));
  EXPECT_EQ(capture.starts(), 2);
  ASSERT_TRUE(waitFor([&] { return !log.starting("sound: back, after ").empty(); }));
  EXPECT_TRUE(capture.deliver(samples.data(), 480, kT0));
  EXPECT_EQ(engine.audio().size(), 1u);
  // Said once each way, however many tries it took.
  EXPECT_EQ(log.starting("sound: stopped").size(), 1u);
  EXPECT_EQ(log.starting("sound: back").size(), 1u);

  // It goes away again while stopping: stop() ends the tries at once.
  capture.startError = "no sound server";
  capture.endByItself("the sound server went away");
  relay.stop();
  EXPECT_FALSE(capture.running());
  EXPECT_EQ(capture.starts(), 2);
}

}  // namespace
}  // namespace raze::app::test
