// The screen stream with its threads on the simulated capture, encoders and sound, and a
// scripted engine: how it starts or says why not, what it asks of the capture, how it ends.

#include "capture/capture_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "fake_engine.h"
#include "log_recorder.h"
#include "sim_media.h"

namespace raze::app::test {
namespace {

using platform::sim::SimCapture;
using platform::sim::SimEncoders;
using platform::sim::SimPicture;
using platform::sim::SimSound;

constexpr uint64_t kMs = 1000;
constexpr uint64_t kT0 = 100'000'000;

// Polls `done` for up to 5 s of wall time: the stream's own threads are at work.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

class Stream : public ::testing::Test {
 protected:
  static StreamParams params(int width = 640, int height = 360) {
    StreamParams p;
    p.width = width;
    p.height = height;
    p.fps = 60;
    p.kbps = 20000;
    return p;
  }
  std::unique_ptr<CaptureStream> make(const StreamParams& p) {
    return std::make_unique<CaptureStream>(p, StreamSystem{capture_, encoders_, sound_, true},
                                           engine_.share());
  }
  // What start reported.
  static std::optional<std::string> start(CaptureStream& s, uint32_t display = 7) {
    std::optional<std::string> result = "start never answered";
    s.start(display, [&](std::optional<std::string> error) { result = std::move(error); });
    return result;
  }
  bool deliver(uint64_t at, bool complete = true) {
    engine_.setNow(at);
    const auto [w, h] = capture_.latest()->size();
    if (picture_.width != w || picture_.height != h) {
      picture_ = SimPicture::filled(w, h, 80, 90, 100);
    }
    const bool taken = capture_.latest()->deliver(picture_.frame(at, complete));
    // Encoded frames leave on the stream's sender thread: until it sent what was encoded.
    for (int i = 0; i < 200 && engine_.frames().size() < encoders_.encodes().size(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return taken;
  }

  FakeEngine engine_;
  SimCapture capture_;
  SimEncoders encoders_;
  SimSound sound_;
  LogRecorder log_;
  SimPicture picture_;
};

TEST_F(Stream, SaysWhyItCouldNotStart) {
  const struct {
    const char* why;
    bool hevc;
    bool missing;
    std::optional<std::string> captureError;
    std::string error;
  } cases[] = {
      {"no HEVC encoder", true, true, std::nullopt, "no HEVC encoder"},
      {"no H.264 encoder", false, true, std::nullopt, "no H.264 encoder"},
      {"capture refused", false, false, "display 7 is gone", "capture: display 7 is gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    encoders_.setMissing(c.hevc, c.missing);
    capture_.startError = c.captureError;
    auto p = params();
    p.hevc = c.hevc;
    auto s = make(p);
    EXPECT_EQ(start(*s), c.error);
    s->stop();
    EXPECT_EQ(encoders_.alive(), 0);
    encoders_.setMissing(c.hevc, false);
  }
  EXPECT_TRUE(capture_.runs().empty());
}

TEST_F(Stream, CapturesOnItsOwnThreadAndSendsWhatItEncodes) {
  auto s = make(params());
  ASSERT_EQ(start(*s), std::nullopt);
  EXPECT_TRUE(log_.has("stream 0: H.264 640x360 @60, 20000 kbps, LTR"));
  const auto run = capture_.latest();
  ASSERT_TRUE(run);
  EXPECT_EQ(run->display, 7u);
  EXPECT_EQ(run->threadName, "link-stream-0");
  EXPECT_EQ(run->size(), std::make_pair(640, 360));
  EXPECT_EQ(run->fps, 60);

  deliver(kT0);
  deliver(kT0 + 20 * kMs);
  const auto sent = engine_.frames();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0].key);
  EXPECT_FALSE(sent[1].key);
  EXPECT_EQ(sent[1].captureUs, kT0 + 20 * kMs);
  EXPECT_EQ(sent[1].bytes, encoders_.encodes()[1].out->annexB);
  EXPECT_EQ(engine_.colors().size(), 1u);
}

TEST_F(Stream, AKeyFrameRequestAsksTheCaptureForACompleteFrame) {
  auto s = make(params());
  ASSERT_EQ(start(*s), std::nullopt);
  deliver(kT0);
  engine_.setNow(kT0 + 1000 * kMs);
  s->requestKeyFrame(false);
  EXPECT_EQ(capture_.latest()->completeWanted(), 1);
  deliver(kT0 + 1000 * kMs);
  ASSERT_EQ(engine_.frames().size(), 2u);
  EXPECT_TRUE(engine_.frames()[1].key);
}

TEST_F(Stream, CaptureEndingByItselfIsLoggedAndReported) {
  auto s = make(params());
  std::string reason;
  s->onStop = [&](const std::string& r) { reason = r; };
  ASSERT_EQ(start(*s), std::nullopt);
  capture_.latest()->endByItself("display unplugged");
  EXPECT_EQ(reason, "display unplugged");
  EXPECT_TRUE(log_.has("stream 0 stopped: display unplugged"));
}

TEST_F(Stream, StopEndsCaptureSoundFriendsAndEncoders) {
  auto p = params();
  p.audio = true;
  p.friends = FriendsConfig{320, 180, false};
  engine_.setPlan(1, 2000, 0);
  auto s = make(p);
  ASSERT_EQ(start(*s), std::nullopt);
  EXPECT_TRUE(sound_.running());
  deliver(kT0);
  ASSERT_TRUE(eventually([&] { return !engine_.friendsFrames().empty(); }));
  EXPECT_TRUE(log_.has("friends: H.264 320x180, 2000 kbps"));

  s->stop();
  EXPECT_TRUE(capture_.latest()->stopped());
  EXPECT_FALSE(sound_.running());
  EXPECT_EQ(encoders_.alive(), 0);
  EXPECT_TRUE(log_.has("friends: encoder closed (capture stopped)"));
  EXPECT_FALSE(deliver(kT0 + 20 * kMs));
}

TEST_F(Stream, GoesOnWithoutSoundWhenSoundCannotStart) {
  auto p = params();
  p.audio = true;
  sound_.startError = "no sound server";
  auto s = make(p);
  EXPECT_EQ(start(*s), std::nullopt);
  EXPECT_TRUE(log_.has("sound: no sound server"));
  deliver(kT0);
  EXPECT_EQ(engine_.frames().size(), 1u);
}

TEST_F(Stream, SoundIsCapturedOnlyWhenAsked) {
  for (bool audio : {false, true}) {
    auto p = params();
    p.audio = audio;
    auto s = make(p);
    ASSERT_EQ(start(*s), std::nullopt);
    const std::vector<float> samples(960, 0.5f);
    EXPECT_EQ(sound_.deliver(samples.data(), 480, kT0), audio);
  }
  EXPECT_EQ(engine_.audio().size(), 1u);
}

TEST_F(Stream, TheRateTimerRetunesTheEncoderAndResizesTheCapture) {
  auto s = make(params(2560, 1662));
  ASSERT_EQ(start(*s), std::nullopt);
  const auto run = capture_.latest();
  engine_.setRate(1799, 30);
  ASSERT_TRUE(eventually([&] { return !run->resizes().empty(); }));
  EXPECT_EQ(run->resizes()[0], std::make_pair(1280, 830));
  EXPECT_EQ(run->completeWanted(), 1);  // for the key frame of the new size
  EXPECT_EQ(encoders_.rates(), (std::vector<std::pair<int, uint32_t>>{{0, 1799}}));

  run->failResizes("no such mode");
  engine_.setRate(2801, 30);
  EXPECT_TRUE(eventually([&] { return log_.has("stream 0: resize: no such mode"); }));
}

}  // namespace
}  // namespace raze::app::test
