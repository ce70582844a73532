#include "sound/encoder.h"

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace raze {
namespace {

TEST(Encoder, AppliesBitRateAndComplexity) {
  struct Case {
    uint32_t kbps;
    int bitrate;  // as libopus reports it back; 0 = creation refused
  };
  const Case cases[] = {
      {32, 32000},
      {128, 128000},
      {256, 256000},
      {0, 0},  // libopus refuses a zero rate: the failure comes back as a value
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kbps);
    auto enc = Encoder::create(c.kbps);
    if (c.bitrate == 0) {
      ASSERT_FALSE(enc);
      EXPECT_EQ(enc.error().code, OPUS_BAD_ARG);
      continue;
    }
    ASSERT_TRUE(enc) << enc.error().what;
    EXPECT_EQ(enc->bitrate(), c.bitrate);
    EXPECT_EQ(enc->complexity(), 5);
  }
}

TEST(Encoder, HugeRateDoesNotWrapNegative) {
  // kbit/s × 1000 overflows 32 bits here; the rate must saturate, not turn negative.
  auto enc = Encoder::create(std::numeric_limits<uint32_t>::max());
  ASSERT_TRUE(enc) << enc.error().what;
  EXPECT_GT(enc->bitrate(), 256000);
}

TEST(Encoder, RefusesAnythingButOneFrame) {
  auto enc = Encoder::create(128);
  ASSERT_TRUE(enc);
  std::vector<uint8_t> out(Encoder::kMaxPacket);
  for (std::size_t n : {std::size_t{0}, std::size_t{959}, std::size_t{961}, std::size_t{1920}}) {
    const std::vector<float> pcm(n, 0.25f);
    auto r = enc->encode(pcm, out);
    ASSERT_FALSE(r) << n;
    EXPECT_EQ(r.error().code, OPUS_BAD_ARG);
  }
  const std::vector<float> pcm(Encoder::kFrameFloats, 0.0f);
  EXPECT_FALSE(enc->encode(pcm, std::span<uint8_t>()));
  EXPECT_TRUE(enc->encode(pcm, out));
}

TEST(Encoder, PacketSizeFollowsBitRate) {
  // Noise keeps the encoder busy, so its packets average close to the target rate.
  for (uint32_t kbps : {32u, 256u}) {
    SCOPED_TRACE(kbps);
    auto enc = Encoder::create(kbps);
    ASSERT_TRUE(enc);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> pcm(Encoder::kFrameFloats);
    std::vector<uint8_t> out(Encoder::kMaxPacket);
    std::size_t total = 0;
    constexpr int kPackets = 100;
    for (int i = 0; i < kPackets; ++i) {
      for (auto& s : pcm) s = noise(rng);
      auto len = enc->encode(pcm, out);
      ASSERT_TRUE(len);
      ASSERT_LE(*len, Encoder::kMaxPacket);
      total += *len;
    }
    const double target = kbps * 1000.0 / 8.0 / 100.0;  // bytes per 10 ms
    const double mean = static_cast<double>(total) / kPackets;
    EXPECT_GT(mean, 0.6 * target);
    EXPECT_LT(mean, 1.3 * target);
  }
}

TEST(Encoder, MoveHandsOverTheState) {
  auto made = Encoder::create(64);
  ASSERT_TRUE(made);
  Encoder a = std::move(*made);
  Encoder b = std::move(a);
  const std::vector<float> pcm(Encoder::kFrameFloats, 0.0f);
  std::vector<uint8_t> out(Encoder::kMaxPacket);
  EXPECT_TRUE(b.encode(pcm, out));
  auto stale = a.encode(pcm, out);  // NOLINT(bugprone-use-after-move): checked on purpose
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().code, OPUS_INVALID_STATE);
}

}  // namespace
}  // namespace raze
