// The friends encoder's rules with the engine's plan set by each test: opening while friends
// watch and closing when none do, key frames on the plan's word, pacing, still-screen repeats,
// presentation times, retries, and a refused key frame.

#include "capture/friends_encoder.h"

#include <gtest/gtest.h>

#include <memory>

#include "fake_engine.h"
#include "log_recorder.h"
#include "sim_media.h"

namespace raze::app::test {
namespace {

using platform::sim::SimEncoders;
using platform::sim::SimPicture;

constexpr uint64_t kMs = 1000;
constexpr uint64_t kT0 = 100'000'000;

class FriendsRules : public ::testing::Test {
 protected:
  void fresh() {
    friends_.reset();
    engine_ = std::make_unique<FakeEngine>();
    encoders_ = std::make_unique<SimEncoders>();
    friends_ =
        std::make_unique<FriendsEncoder>(FriendsConfig{1280, 720, false}, *engine_, *encoders_);
  }
  // A frame captured at `captureUs`, handed over at `now` (the capture time by default).
  void take(uint64_t captureUs, uint64_t now = 0) {
    engine_->setNow(now != 0 ? now : captureUs);
    friends_->take(picture_.frame(captureUs));
  }
  void tick(uint64_t now, bool withLatest = true) {
    engine_->setNow(now);
    const auto latest = picture_.frame(now);
    friends_->tick(withLatest ? &latest : nullptr);
  }
  size_t encoded() const { return encoders_->encodes().size(); }
  bool lastKey() const { return encoders_->encodes().back().options.forceKey; }

  std::unique_ptr<FakeEngine> engine_;
  std::unique_ptr<SimEncoders> encoders_;
  std::unique_ptr<FriendsEncoder> friends_;
  SimPicture picture_ = SimPicture::filled(1920, 1080, 100, 110, 120);
  LogRecorder log_;

  void SetUp() override { fresh(); }
};

TEST_F(FriendsRules, EncodesOnlyWhileFriendsWatch) {
  take(kT0);
  tick(kT0 + 100 * kMs);
  EXPECT_TRUE(encoders_->opened().empty());

  engine_->setPlan(1, 3000, 30);
  take(kT0 + 200 * kMs);
  ASSERT_EQ(encoders_->opened().size(), 1u);
  EXPECT_TRUE(log_.has("friends: H.264 1280x720, 3000 kbps"));
  ASSERT_EQ(encoded(), 1u);
  EXPECT_TRUE(lastKey());
  const auto e = encoders_->encodes().back();
  EXPECT_EQ(e.width, 1280);
  EXPECT_EQ(e.height, 720);
  EXPECT_EQ(e.firstLuma, 100);
  ASSERT_EQ(engine_->friendsFrames().size(), 1u);
  EXPECT_EQ(engine_->friendsFrames()[0].number, 1u);
  EXPECT_TRUE(engine_->friendsFrames()[0].key);

  engine_->setPlan(0, 3000, 30);
  tick(kT0 + 300 * kMs);
  EXPECT_TRUE(log_.has("friends: encoder closed (no friend watching)"));
  EXPECT_EQ(encoders_->alive(), 0);
  take(kT0 + 400 * kMs);
  EXPECT_EQ(encoded(), 1u);
}

TEST_F(FriendsRules, KeyFramesOnThePlansWord) {
  const struct {
    const char* why;
    uint8_t code;
    uint64_t after;  // since the first key frame
    bool key;
  } cases[] = {
      {"code 2 within 300 ms is ignored", 2, 200 * kMs, false},
      {"code 2 after 300 ms is taken", 2, 301 * kMs, true},
      {"code 1 always is", 1, 100 * kMs, true},
      {"no code, no key", 0, 301 * kMs, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    fresh();
    engine_->setPlan(1, 3000, 0);
    take(kT0);
    engine_->setPlan(1, 3000, 0, c.code);
    take(kT0 + c.after);
    ASSERT_EQ(encoded(), 2u);
    EXPECT_EQ(lastKey(), c.key);
  }
}

TEST_F(FriendsRules, PacedToThePlansFrameRateWith4MsOfSlack) {
  const struct {
    uint64_t after;
    bool encoded;
  } cases[] = {{29000, false}, {29400, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after);
    fresh();
    engine_->setPlan(1, 3000, 30);
    take(kT0);
    take(kT0 + c.after);
    EXPECT_EQ(encoded(), c.encoded ? 2u : 1u);
  }
}

TEST_F(FriendsRules, AStillScreenGetsItsKeyFrameFromTheTick) {
  engine_->setPlan(1, 3000, 30);
  take(kT0);
  engine_->setPlan(1, 3000, 30, 1);
  tick(kT0 + 100 * kMs);  // the last frame is too recent
  EXPECT_EQ(encoded(), 1u);
  tick(kT0 + 200 * kMs);
  ASSERT_EQ(encoded(), 2u);
  EXPECT_TRUE(lastKey());
  EXPECT_EQ(encoders_->encodes().back().firstLuma, 100);
}

TEST_F(FriendsRules, TheTickScalesTheLatestFrameWhenNothingWasEncodedYet) {
  engine_->setPlan(1, 3000, 30);
  tick(kT0, false);
  EXPECT_EQ(encoded(), 0u);  // opened, but no picture to make a key frame from
  tick(kT0 + 100 * kMs);
  ASSERT_EQ(encoded(), 1u);
  EXPECT_TRUE(lastKey());
}

TEST_F(FriendsRules, PresentationTimesIncreaseWhateverTheCaptureTimes) {
  engine_->setPlan(1, 3000, 0);
  for (uint64_t us : {kT0 + 500, kT0 + 500, kT0 + 400}) take(us, kT0 + 600);
  const auto e = encoders_->encodes();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].captureUs, kT0 + 500);
  EXPECT_EQ(e[1].captureUs, kT0 + 501);
  EXPECT_EQ(e[2].captureUs, kT0 + 502);
  // The engine hears the real capture times.
  EXPECT_EQ(engine_->friendsFrames()[2].captureUs, kT0 + 400);
}

TEST_F(FriendsRules, AFailedOpeningIsTriedAgain5sLater) {
  encoders_->setMissing(false, true);
  engine_->setPlan(1, 3000, 30);
  take(kT0);
  EXPECT_EQ(
      log_.starting("friends: no encoder"),
      std::vector<std::string>{"friends: no encoder (no H.264 in the simulation), again in 5 s"});
  encoders_->setMissing(false, false);
  take(kT0 + 4999 * kMs);
  EXPECT_TRUE(encoders_->opened().empty());
  take(kT0 + 5000 * kMs);
  EXPECT_EQ(encoders_->opened().size(), 1u);
  EXPECT_EQ(encoded(), 1u);
}

TEST_F(FriendsRules, AKeyFrameTheEngineRefusedIsMadeAgain) {
  engine_->setPlan(1, 3000, 0);
  engine_->takeFriendsFrames(false);
  take(kT0);
  engine_->takeFriendsFrames(true);
  take(kT0 + 10 * kMs);
  EXPECT_TRUE(lastKey());
  take(kT0 + 20 * kMs);
  EXPECT_FALSE(lastKey());
}

TEST_F(FriendsRules, AFailedEncodeAsksForTheKeyFrameAgain) {
  engine_->setPlan(1, 3000, 0);
  encoders_->failEncodes(1);
  take(kT0);
  EXPECT_TRUE(engine_->friendsFrames().empty());
  take(kT0 + 10 * kMs);
  EXPECT_TRUE(lastKey());
  EXPECT_EQ(engine_->friendsFrames().size(), 1u);
}

}  // namespace
}  // namespace raze::app::test
