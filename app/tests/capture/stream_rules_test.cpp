// The screen stream's rules on the simulated encoder, with the engine's clock and answers set by
// each test: weak-link narrowing, key frames and refreshes, confirmed references, pacing, idle
// frames, the frame counter, the colour grid's timing and the encoder's bit rate.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "capture/stream_pipeline.h"
#include "fake_engine.h"
#include "log_recorder.h"
#include "sim_media.h"

namespace raze::app {

void PrintTo(const PictureSize& s, std::ostream* os) { *os << s.width << "x" << s.height; }

namespace test {
namespace {

using platform::sim::SimEncoders;
using platform::sim::SimPicture;

constexpr uint64_t kMs = 1000;
constexpr uint64_t kT0 = 100'000'000;

class StreamRules : public ::testing::Test {
 protected:
  // A new engine and encoders, for the next case of a table.
  void fresh() {
    pipeline_.reset();
    engine_ = std::make_unique<FakeEngine>();
    encoders_ = std::make_unique<SimEncoders>();
  }

  void open(int width, int height, bool alone = true, bool referenceRepair = true) {
    StreamParams p;
    p.width = width;
    p.height = height;
    p.fps = 60;
    p.kbps = 20000;
    p.alone = alone;
    pipeline_ = std::make_unique<StreamPipeline>(p, referenceRepair, *engine_, *encoders_);
    ASSERT_TRUE(pipeline_->openEncoder());
  }

  // A frame of the stream's current size (or of `width` × its height), `at` on the engine
  // clock; what picture() answered.
  bool frame(uint64_t at, bool complete = true, int width = 0) {
    engine_->setNow(at);
    const auto size = pipeline_->size();
    const int w = width != 0 ? width : size.width;
    if (picture_.width != w || picture_.height != size.height) {
      picture_ = SimPicture::filled(w, size.height, 126, 128, 128);
    }
    return pipeline_->picture(picture_.frame(at, complete));
  }

  std::optional<PictureSize> tick(uint64_t at) {
    engine_->setNow(at);
    return pipeline_->tick();
  }

  size_t encoded() const { return encoders_->encodes().size(); }
  platform::EncodeOptions lastOptions() const { return encoders_->encodes().back().options; }
  FakeEngine::Frame lastSent() const { return engine_->frames().back(); }

  std::unique_ptr<FakeEngine> engine_ = std::make_unique<FakeEngine>();
  std::unique_ptr<SimEncoders> encoders_ = std::make_unique<SimEncoders>();
  LogRecorder log_;
  std::unique_ptr<StreamPipeline> pipeline_;
  SimPicture picture_;
};

TEST_F(StreamRules, WeakLinkNarrowsBelow1800AndWidensFrom2801WhenAloneAndWide) {
  struct Step {
    uint32_t kbps;
    PictureSize size;
  };
  const struct {
    const char* why;
    int width, height;
    bool alone;
    std::vector<Step> steps;
  } cases[] = {
      {"narrow at 1799 with an even height, kept at 2800, full again at 2801",
       2560,
       1662,
       true,
       {{1799, {1280, 830}}, {2800, {1280, 830}}, {2801, {2560, 1662}}}},
      {"1800 keeps the full picture", 2560, 1662, true, {{1800, {2560, 1662}}}},
      {"1280 wide never narrows", 1280, 720, true, {{500, {1280, 720}}}},
      {"a stream beside others never narrows", 2560, 1440, false, {{500, {2560, 1440}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    fresh();
    open(c.width, c.height, c.alone);
    uint64_t at = kT0;
    for (const auto& s : c.steps) {
      SCOPED_TRACE(s.kbps);
      const auto before = pipeline_->size();
      engine_->setRate(s.kbps, 60);
      at += 100 * kMs;
      const auto resized = tick(at);
      EXPECT_EQ(pipeline_->size(), s.size);
      if (before == s.size) {
        EXPECT_FALSE(resized);
      } else {
        ASSERT_TRUE(resized);
        EXPECT_EQ(*resized, s.size);
        EXPECT_EQ(encoders_->opened().back().width, s.size.width);
        EXPECT_EQ(encoders_->opened().back().height, s.size.height);
        EXPECT_EQ(encoders_->opened().back().kbps, s.kbps);
      }
    }
  }
}

TEST_F(StreamRules, NarrowingSaysSoSkipsOldSizeFramesAndStartsWithAKeyFrame) {
  open(2560, 1662);
  frame(kT0);
  frame(kT0 + 20 * kMs);
  engine_->setRate(1799, 60);
  ASSERT_TRUE(tick(kT0 + 100 * kMs));
  EXPECT_TRUE(log_.has("stream 0: weak link, 1280 wide at 1799 kbps"));

  const size_t before = encoded();
  frame(kT0 + 120 * kMs, true, 2560);  // captured before the capture heard of the new size
  EXPECT_EQ(encoded(), before);
  frame(kT0 + 140 * kMs);
  ASSERT_EQ(encoded(), before + 1);
  EXPECT_EQ(encoders_->encodes().back().width, 1280);
  EXPECT_TRUE(lastOptions().forceKey);

  engine_->setRate(2801, 60);
  ASSERT_TRUE(tick(kT0 + 200 * kMs));
  EXPECT_TRUE(log_.has("stream 0: full size again at 2801 kbps"));
}

TEST_F(StreamRules, AnEncoderThatCannotReopenIsTriedAgainEverySecond) {
  open(2560, 1662);
  frame(kT0);
  encoders_->setMissing(false, true);
  engine_->setRate(1799, 60);
  EXPECT_FALSE(tick(kT0 + 100 * kMs));
  const size_t before = encoded();
  frame(kT0 + 150 * kMs);
  EXPECT_EQ(encoded(), before);  // nothing to encode with

  encoders_->setMissing(false, false);
  EXPECT_FALSE(tick(kT0 + 600 * kMs));
  const auto reopened = tick(kT0 + 1100 * kMs);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(*reopened, (PictureSize{1280, 830}));
  frame(kT0 + 1150 * kMs);
  ASSERT_EQ(encoded(), before + 1);
  EXPECT_TRUE(lastOptions().forceKey);
}

TEST_F(StreamRules, PartialKeyRequestsWithin300MsOfTheLastKeyAreIgnored) {
  const struct {
    const char* why;
    bool full;
    uint64_t after;  // since the key frame the first request brought
    bool key;
  } cases[] = {
      {"a partial request 100 ms later is ignored", false, 100 * kMs, false},
      {"a full one never is", true, 100 * kMs, true},
      {"300 ms is still within", false, 300 * kMs, false},
      {"past 300 ms it is taken", false, 301 * kMs, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    fresh();
    open(1280, 720, true, false);
    frame(kT0);  // the first frame is a key frame anyway
    const uint64_t t1 = kT0 + 1000 * kMs;
    pipeline_->keyRequest(false, t1);
    frame(t1);
    ASSERT_TRUE(lastSent().key);
    pipeline_->keyRequest(c.full, t1 + c.after);
    frame(t1 + c.after);
    EXPECT_EQ(lastOptions().forceKey, c.key);
    EXPECT_EQ(lastSent().key, c.key);
  }
}

TEST_F(StreamRules, ARefreshReplacesAKeyFrameOnlyOnceAReferenceIsConfirmed) {
  const struct {
    const char* why;
    bool encoderCan;
    bool userAllows;
    bool confirmed;
    bool refresh;
  } cases[] = {
      {"refresh once the headset confirmed a reference", true, true, true, true},
      {"key frame while nothing is confirmed", true, true, false, false},
      {"key frame when the encoder cannot refresh", false, true, true, false},
      {"key frame when the user default says false", true, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    fresh();
    encoders_->setRepairCapable(c.encoderCan);
    open(1280, 720, true, c.userAllows);
    EXPECT_EQ(log_.lines().back().ends_with(", LTR"), c.encoderCan && c.userAllows);
    frame(kT0);
    frame(kT0 + 20 * kMs);
    if (c.confirmed) engine_->markWhole(lastSent().number - 1);  // the key frame
    frame(kT0 + 40 * kMs);
    if (c.encoderCan && c.userAllows && c.confirmed) {
      EXPECT_EQ(lastOptions().acknowledged, std::vector<uint64_t>{kT0});
    }
    pipeline_->keyRequest(false, kT0 + 1000 * kMs);
    frame(kT0 + 1000 * kMs);
    EXPECT_EQ(lastOptions().refresh, c.refresh);
    EXPECT_EQ(lastOptions().forceKey, !c.refresh);
    EXPECT_TRUE(lastSent().key);  // a refresh travels flagged like a key frame
    EXPECT_EQ(encoders_->encodes().back().out->key, !c.refresh);
    // A refresh counts as the key frame for the 300 ms rule.
    pipeline_->keyRequest(false, kT0 + 1100 * kMs);
    frame(kT0 + 1100 * kMs);
    EXPECT_FALSE(lastOptions().refresh || lastOptions().forceKey);
  }
}

TEST_F(StreamRules, AnUnconfirmedReferenceIsGivenUpPast240Frames) {
  const struct {
    const char* why;
    uint32_t age;
    bool kept;
  } cases[] = {{"240 frames behind stays", 240, true},
               {"241 frames behind is dropped", 241, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    fresh();
    open(320, 180);
    uint64_t at = kT0;
    frame(at);  // frame 1, the key frame; its reference is kT0
    while (lastSent().number < 1 + c.age) frame(at += kMs);
    frame(at += kMs);  // its options are made with frame 1 `age` frames behind
    engine_->markWhole(1);
    frame(at += kMs);
    const auto acked = lastOptions().acknowledged;
    EXPECT_EQ(std::find(acked.begin(), acked.end(), kT0) != acked.end(), c.kept);
  }
}

TEST_F(StreamRules, FramesArePacedToTheEnginesFrameRateWith4MsOfSlack) {
  const struct {
    const char* why;
    uint64_t after;
    bool keyWanted;
    bool encoded;
  } cases[] = {
      {"29000 us after the last is too soon for 30 fps", 29000, false, false},
      {"29333 us is within the slack", 29333, false, true},
      {"a key frame does not wait", 29000, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    fresh();
    open(1280, 720);
    engine_->setRate(20000, 30);
    tick(kT0 - 50 * kMs);
    frame(kT0);
    const size_t before = encoded();
    if (c.keyWanted) pipeline_->keyRequest(true, kT0 + c.after);
    frame(kT0 + c.after);
    EXPECT_EQ(encoded(), before + (c.encoded ? 1 : 0));
    EXPECT_EQ(pipeline_->owesPicture(), !c.encoded) << "a picture passed over is owed";
  }
}

// Frames leave on the sender's thread; while one is being paced out and another waits, a frame
// that would predict from the waiting one is not encoded (the picture is owed), and a key frame
// takes the waiting one's place and number, so the headset sees no gap.
TEST_F(StreamRules, WhileAFrameWaitsToBeSentOnlyAKeyFrameIsEncodedAndTakesItsPlace) {
  open(320, 180);
  pipeline_->sendOnThread("link-send-0");
  engine_->holdSends(true);
  frame(kT0);  // frame 1, the key frame: being sent
  engine_->waitForSending();
  frame(kT0 + 17 * kMs);  // frame 2 waits
  EXPECT_EQ(encoded(), 2u);
  EXPECT_FALSE(pipeline_->owesPicture());
  frame(kT0 + 34 * kMs);
  EXPECT_EQ(encoded(), 2u) << "it would predict from the frame waiting";
  EXPECT_TRUE(pipeline_->owesPicture());
  pipeline_->keyRequest(true, kT0 + 50 * kMs);
  frame(kT0 + 51 * kMs);
  EXPECT_EQ(encoded(), 3u);
  engine_->holdSends(false);
  pipeline_->drain();
  frame(kT0 + 68 * kMs);
  pipeline_->drain();

  const auto sent = engine_->frames();
  ASSERT_EQ(sent.size(), 3u);
  const struct {
    uint32_t number;
    bool key;
    uint64_t captureUs;
  } expected[] = {{1, true, kT0}, {2, true, kT0 + 51 * kMs}, {3, false, kT0 + 68 * kMs}};
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].number, expected[i].number) << i;
    EXPECT_EQ(sent[i].key, expected[i].key) << i;
    EXPECT_EQ(sent[i].captureUs, expected[i].captureUs) << i;
  }
  const StreamCounts c = pipeline_->counts();
  EXPECT_EQ(c.encoded, 4u);
  EXPECT_EQ(c.sent, 3u);
  EXPECT_EQ(c.replaced, 1u);
}

TEST_F(StreamRules, IdleFramesAreNeitherEncodedNorOfferedNorMeasured) {
  open(1280, 720);
  EXPECT_FALSE(frame(kT0, false));
  EXPECT_EQ(encoded(), 0u);
  EXPECT_TRUE(engine_->colors().empty());
  EXPECT_TRUE(frame(kT0 + 20 * kMs));
  EXPECT_EQ(encoded(), 1u);
}

TEST_F(StreamRules, CountsTellCapturedFromEncodedFromSent) {
  open(320, 180);
  engine_->setRate(20000, 30);
  tick(kT0 - 50 * kMs);
  frame(kT0, false);     // idle: not counted
  frame(kT0);            // encoded and sent
  frame(kT0 + 5 * kMs);  // too soon for 30 fps
  encoders_->failEncodes(1);
  frame(kT0 + 40 * kMs);  // the encoder fails
  frame(kT0 + 80 * kMs);  // encoded and sent
  const StreamCounts& c = pipeline_->counts();
  EXPECT_EQ(c.captured, 4u);
  EXPECT_EQ(c.encoded, 2u);
  EXPECT_EQ(c.sent, 2u);
}

TEST_F(StreamRules, TheFrameCounterWrapsPast4294967295) {
  open(320, 180);
  pipeline_->numberFrom(4294967294u);
  for (uint64_t i = 0; i < 3; ++i) frame(kT0 + i * 20 * kMs);
  const auto sent = engine_->frames();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].number, 4294967295u);
  EXPECT_EQ(sent[1].number, 0u);
  EXPECT_EQ(sent[2].number, 1u);
}

TEST_F(StreamRules, AFailedEncodeKeepsTheKeyFrameWish) {
  open(320, 180);
  encoders_->failEncodes(1);
  frame(kT0);
  EXPECT_TRUE(engine_->frames().empty());
  frame(kT0 + 20 * kMs);
  EXPECT_TRUE(lastOptions().forceKey);
  EXPECT_TRUE(lastSent().key);
  EXPECT_EQ(lastSent().number, 1u);  // the lost frame took no number
}

TEST_F(StreamRules, TheEncoderFollowsOnlyChangedNonZeroRates) {
  open(1280, 720);
  const struct {
    uint32_t kbps;
    bool changed;
  } steps[] = {{5000, true}, {7000, false}, {0, true}, {5000, true}, {6000, true}};
  uint64_t at = kT0;
  for (const auto& s : steps) {
    engine_->setRate(s.kbps, 60, s.changed);
    tick(at += 100 * kMs);
  }
  EXPECT_EQ(encoders_->rates(), (std::vector<std::pair<int, uint32_t>>{{0, 5000}, {0, 6000}}));
  EXPECT_EQ(pipeline_->kbps(), 6000u);
}

TEST_F(StreamRules, ColoursAreMeasuredEvery150MsAndSentAgainAfterASecondOfStillness) {
  open(1280, 720);
  frame(kT0);
  frame(kT0 + 100 * kMs);
  EXPECT_EQ(engine_->colors().size(), 1u);
  frame(kT0 + 151 * kMs);
  ASSERT_EQ(engine_->colors().size(), 2u);
  tick(kT0 + 1151 * kMs);
  EXPECT_EQ(engine_->colors().size(), 2u);
  tick(kT0 + 1152 * kMs);
  ASSERT_EQ(engine_->colors().size(), 3u);
  EXPECT_EQ(engine_->colors()[2], engine_->colors()[1]);
  EXPECT_EQ(engine_->colors()[2].size(), 432u);
}

TEST(ReferenceRepairSetting, OnUnlessTheUserSaysFalse) {
  const struct {
    std::optional<std::string> setting;
    bool allowed;
  } cases[] = {{std::nullopt, true}, {"true", true}, {"false", false},
               {"0", false},         {"yes", true},  {"", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(referenceRepairAllowed(c.setting), c.allowed) << c.setting.value_or("(absent)");
  }
}

}  // namespace
}  // namespace test
}  // namespace raze::app
