#include "sound/audio.h"

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

#include "proto/wire.h"

namespace raze {
namespace {

constexpr double kRate = 48000.0;
constexpr double kLeftHz = 1000.0;
// 7.5 periods per 10 ms, so a packet repeated or cut in the wrong place breaks its phase.
constexpr double kRightHz = 750.0;
constexpr std::size_t kWholePeriods = 192;  // pairs holding whole periods of both tones

// One sound message, read at its fixed offsets independently of the writer.
struct Msg {
  uint32_t seq = 0;
  Micros time = 0;
  std::vector<uint8_t> packet;
  std::vector<uint8_t> previous;
};

std::optional<Msg> parse(std::span<const uint8_t> m) {
  if (m.size() < 15 || m[0] != 0x80) return std::nullopt;
  const std::size_t n = wire::u16(m.data() + 13);
  if (15 + n > m.size()) return std::nullopt;
  Msg out;
  out.seq = wire::u32(m.data() + 1);
  out.time = wire::u64(m.data() + 5);
  out.packet.assign(m.begin() + 15, m.begin() + 15 + static_cast<std::ptrdiff_t>(n));
  out.previous.assign(m.begin() + 15 + static_cast<std::ptrdiff_t>(n), m.end());
  return out;
}

// Capture time of sample pair `pairs` after `start` on a continuous 48 kHz timeline.
Micros at(Micros start, std::size_t pairs) {
  return start + static_cast<Micros>(pairs) * kSeconds / 48000u;
}

double sine(double hz, std::size_t pair) {
  return std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(pair) / kRate);
}

// Continuous tones, 1 kHz left and 750 Hz right, cut into blocks of any size.
struct Tone {
  float left = 0.5f;
  float right = 0.25f;
  std::size_t pair = 0;

  std::vector<float> next(std::size_t pairs) {
    std::vector<float> out;
    out.reserve(2 * pairs);
    for (std::size_t i = 0; i < pairs; ++i, ++pair) {
      out.push_back(left * static_cast<float>(sine(kLeftHz, pair)));
      out.push_back(right * static_cast<float>(sine(kRightHz, pair)));
    }
    return out;
  }
};

struct DecoderFree {
  void operator()(OpusDecoder* d) const { opus_decoder_destroy(d); }
};

// Decodes the packets in order; interleaved stereo out.
std::vector<float> decode(const std::vector<Msg>& msgs) {
  int err = 0;
  std::unique_ptr<OpusDecoder, DecoderFree> dec(opus_decoder_create(48000, 2, &err));
  EXPECT_EQ(err, OPUS_OK);
  std::vector<float> pcm;
  std::vector<float> frame(2 * 480);
  for (const auto& m : msgs) {
    const int n = opus_decode_float(dec.get(), m.packet.data(),
                                    static_cast<opus_int32>(m.packet.size()), frame.data(), 480, 0);
    EXPECT_EQ(n, 480);
    if (n > 0) pcm.insert(pcm.end(), frame.begin(), frame.begin() + 2 * n);
  }
  return pcm;
}

struct Level {
  double rms = 0;
  double tone_share = 0;  // fraction of the energy at the channel's tone
};

// One channel of pairs [from, from + count), cut down to whole tone periods.
Level level(const std::vector<float>& pcm, int channel, std::size_t from, std::size_t count) {
  const double hz = channel == 0 ? kLeftHz : kRightHz;
  count -= count % kWholePeriods;
  double energy = 0, re = 0, im = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double x = pcm[2 * (from + i) + static_cast<std::size_t>(channel)];
    const double w = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate;
    energy += x * x;
    re += x * std::cos(w);
    im += x * std::sin(w);
  }
  Level l;
  l.rms = std::sqrt(energy / static_cast<double>(count));
  if (energy > 0) l.tone_share = 2.0 * (re * re + im * im) / (static_cast<double>(count) * energy);
  return l;
}

class AudioFeed : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = Audio::create(128);
    ASSERT_TRUE(made) << made.error().what;
    audio.emplace(std::move(*made));
  }

  void feed(const std::vector<float>& samples, Micros t) {
    audio->feed(samples, t, [this](std::span<const uint8_t> plain) {
      auto m = parse(plain);
      ASSERT_TRUE(m) << "malformed sound message of " << plain.size() << " bytes";
      msgs.push_back(std::move(*m));
    });
  }

  std::optional<Audio> audio;
  std::vector<Msg> msgs;
};

TEST_F(AudioFeed, UnevenBlocksAndAJumpKeepNumberingTimelineAndTone) {
  constexpr Micros t0 = 5 * kSeconds;
  Tone tone;

  // Capture stamps jitter by a few ms around the true timeline; packets must not.
  const std::size_t before[] = {137, 960, 2000, 17, 480, 333, 1, 1200, 59};
  const int64_t jitter[] = {0, 3000, -3000, 1500, -19000, 19000, 0, -2500, 2500};
  std::size_t p1 = 0;
  for (std::size_t i = 0; i < std::size(before); ++i) {
    feed(tone.next(before[i]), static_cast<Micros>(static_cast<int64_t>(at(t0, p1)) + jitter[i]));
    p1 += before[i];
  }
  const std::size_t n1 = p1 / 480;  // 5187 pairs: 10 packets, 387 pairs pending
  ASSERT_EQ(msgs.size(), n1);
  EXPECT_EQ(audio->buffered_floats(), 2 * (p1 % 480));

  // 30 ms late: the pending pairs are dropped and the timeline restarts at the new stamp.
  const Micros jump = at(t0, p1) + 30 * kMillis;
  const std::size_t after[] = {700, 260, 1500, 3};
  std::size_t p2 = 0;
  for (std::size_t a : after) {
    feed(tone.next(a), at(jump, p2));
    p2 += a;
  }
  const std::size_t n2 = p2 / 480;
  ASSERT_EQ(msgs.size(), n1 + n2);
  EXPECT_EQ(audio->buffered_floats(), 2 * (p2 % 480));
  EXPECT_EQ(audio->sequence(), n1 + n2);

  for (std::size_t i = 0; i < msgs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(msgs[i].seq, i + 1);
    const Micros expected = i < n1 ? t0 + i * 10 * kMillis : jump + (i - n1) * 10 * kMillis;
    EXPECT_EQ(msgs[i].time, expected);
    EXPECT_FALSE(msgs[i].packet.empty());
    EXPECT_LE(msgs[i].packet.size(), Encoder::kMaxPacket);
    // The restart keeps the chain: every message repeats the one before it.
    if (i == 0) {
      EXPECT_TRUE(msgs[i].previous.empty());
    } else {
      EXPECT_EQ(msgs[i].previous, msgs[i - 1].packet);
    }
  }

  // Both stretches decode to the tone, each channel at its own level. The first 20 ms of
  // each stretch are skipped: encoder ramp-up and look-ahead.
  const auto pcm = decode(msgs);
  ASSERT_EQ(pcm.size(), 2 * 480 * msgs.size());
  const struct {
    std::size_t from, count;
  } stretches[] = {{960, (n1 - 2) * 480}, {(n1 + 2) * 480, (n2 - 2) * 480}};
  for (const auto& s : stretches) {
    SCOPED_TRACE(s.from);
    const Level l = level(pcm, 0, s.from, s.count);
    const Level r = level(pcm, 1, s.from, s.count);
    EXPECT_GT(l.tone_share, 0.95);
    EXPECT_GT(r.tone_share, 0.95);
    EXPECT_NEAR(l.rms, 0.5 / std::numbers::sqrt2, 0.06);
    EXPECT_NEAR(r.rms, 0.25 / std::numbers::sqrt2, 0.04);
  }
}

TEST_F(AudioFeed, TimelineRestartsOnlyBeyondTwentyMs) {
  // 100 pairs pending from t0, so the next block is expected at t0 + 2083 µs.
  constexpr Micros t0 = kSeconds;
  constexpr Micros expected = t0 + 2083;
  const struct {
    const char* name;
    Micros stamp;
    bool restart;
  } cases[] = {
      {"on time", expected, false},
      {"20 ms late", expected + 20000, false},
      {"just over 20 ms late", expected + 20001, true},
      {"20 ms early", expected - 20000, false},
      {"just over 20 ms early", expected - 20001, true},
      {"30 ms jump", expected + 30000, true},
      {"clock far behind", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    msgs.clear();
    Tone tone;
    feed(tone.next(100), t0);
    feed(tone.next(480), c.stamp);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].time, c.restart ? c.stamp : t0);
    EXPECT_EQ(audio->buffered_floats(), c.restart ? 0u : 200u);
    EXPECT_EQ(audio->base_time(), msgs[0].time + 10 * kMillis);
  }
}

TEST_F(AudioFeed, InputWithoutAWholePairChangesNothing) {
  constexpr Micros t0 = kSeconds;
  Tone tone;
  feed(tone.next(100), t0);
  // Far off the timeline: had these counted as input, the pending pairs would be dropped.
  feed({}, t0 + 10 * kSeconds);
  feed({0.5f}, t0 + 10 * kSeconds);
  EXPECT_TRUE(msgs.empty());
  EXPECT_EQ(audio->buffered_floats(), 200u);
  EXPECT_EQ(audio->base_time(), t0);

  feed(tone.next(380), at(t0, 100));
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].time, t0);
  EXPECT_EQ(msgs[0].seq, 1u);
}

TEST_F(AudioFeed, OddFloatCountsNeverSwapChannels) {
  // Tone on the left only; each block carries a stray half pair at its end.
  constexpr Micros t0 = kSeconds;
  Tone tone{0.5f, 0.0f};
  std::size_t pairs = 0;
  for (std::size_t n : {137, 480, 301, 999, 1203}) {
    auto block = tone.next(n);
    block.push_back(0.9f);
    feed(block, at(t0, pairs));
    pairs += n;
    ASSERT_EQ(audio->buffered_floats() % 2, 0u);
  }
  ASSERT_EQ(msgs.size(), pairs / 480);
  const auto pcm = decode(msgs);
  const std::size_t count = (msgs.size() - 2) * 480;
  const Level l = level(pcm, 0, 960, count);
  const Level r = level(pcm, 1, 960, count);
  EXPECT_GT(l.tone_share, 0.95);
  EXPECT_GT(l.rms, 0.3);
  EXPECT_LT(r.rms, 0.05 * l.rms);
}

}  // namespace
}  // namespace raze
