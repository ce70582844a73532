// Sound through link_send_audio, received and decoded as the headset does.

#include <opus/opus.h>

#include <cmath>
#include <numbers>

#include "media_engine.h"
#include "proto/wire.h"

namespace raze::test {
namespace {

constexpr double kRate = 48000;
constexpr double kTone = 1000;

struct SoundMessage {
  uint32_t sequence = 0;
  uint64_t capture_us = 0;
  std::vector<uint8_t> packet, previous;
};

std::vector<SoundMessage> sound_messages(const std::vector<std::vector<uint8_t>>& messages) {
  std::vector<SoundMessage> out;
  for (const auto& m : messages) {
    if (m.size() < 15 || m[0] != wire::kSound) continue;
    const std::size_t n = wire::u16(m.data() + 13);
    if (m.size() < 15 + n) continue;
    out.push_back({wire::u32(m.data() + 1),
                   wire::u64(m.data() + 5),
                   {m.begin() + 15, m.begin() + 15 + static_cast<std::ptrdiff_t>(n)},
                   {m.begin() + 15 + static_cast<std::ptrdiff_t>(n), m.end()}});
  }
  return out;
}

// Feeds `pairs` sample pairs of the tone, starting at sample `index`, in uneven blocks each
// stamped with the capture time of its first pair on a timeline that began at `start_us`.
void feed_tone(LinkHost* h, uint64_t& index, std::size_t pairs, uint64_t start_us) {
  static constexpr std::size_t kBlocks[] = {100, 333, 480, 7, 1000, 256, 517};
  std::vector<float> block;
  std::size_t fed = 0;
  for (std::size_t b = 0; fed < pairs; ++b) {
    const std::size_t n = std::min(kBlocks[b % std::size(kBlocks)], pairs - fed);
    block.clear();
    for (std::size_t i = 0; i < n; ++i) {
      const auto v = static_cast<float>(
          0.5 * std::sin(2 * std::numbers::pi * kTone * static_cast<double>(index + i) / kRate));
      block.push_back(v);
      block.push_back(v);
    }
    link_send_audio(h, block.data(), n, start_us + fed * 1'000'000 / 48000);
    index += n;
    fed += n;
  }
}

// Magnitude of the frequency component `hz` of `x`.
double component(const std::vector<float>& x, double hz) {
  double re = 0, im = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / kRate;
    re += x[i] * std::cos(phase);
    im += x[i] * std::sin(phase);
  }
  return std::hypot(re, im);
}

// The strongest frequency of `x` between 100 Hz and 4 kHz, in 20 Hz steps.
double dominant(const std::vector<float>& x) {
  double best_hz = 0, best = -1;
  for (double hz = 100; hz <= 4000; hz += 20) {
    if (const double c = component(x, hz); c > best) best = c, best_hz = hz;
  }
  return best_hz;
}

class Sound : public MediaEngine {};

TEST_F(Sound, ToneArrivesNumberedOnTheTimelineWithPreviousPacketAndDecodes) {
  start("audio=1;abr=128");
  const uint64_t t0 = link_now_us();
  uint64_t index = 0;
  // 10 000 pairs: 20 packets, and 400 pairs left pending when the timeline jumps.
  constexpr std::size_t kFirst = 10'000, kSecond = 9'600;
  feed_tone(h_, index, kFirst, t0);
  const uint64_t resumed = t0 + kFirst * 1'000'000 / 48000 + 30'000;
  feed_tone(h_, index, kSecond, resumed);

  const auto got = sound_messages(received());
  const std::size_t first_packets = kFirst / 480, total = first_packets + kSecond / 480;
  ASSERT_EQ(got.size(), total);
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].sequence, i + 1);
    const uint64_t expected =
        i < first_packets ? t0 + i * 10'000 : resumed + (i - first_packets) * 10'000;
    EXPECT_EQ(got[i].capture_us, expected);
    EXPECT_FALSE(got[i].packet.empty());
    if (i == 0) {
      EXPECT_TRUE(got[i].previous.empty());
    } else {
      EXPECT_EQ(got[i].previous, got[i - 1].packet);
    }
  }

  int err = 0;
  OpusDecoder* dec = opus_decoder_create(48000, 2, &err);
  ASSERT_EQ(err, OPUS_OK);
  std::vector<float> left;
  std::vector<float> pcm(2 * 480);
  for (const auto& m : got) {
    const int n = opus_decode_float(dec, m.packet.data(), static_cast<opus_int32>(m.packet.size()),
                                    pcm.data(), 480, 0);
    ASSERT_EQ(n, 480);
    for (int i = 0; i < n; ++i) left.push_back(pcm[2 * static_cast<std::size_t>(i)]);
  }
  opus_decoder_destroy(dec);

  // Past the codec's start-up, on each side of the jump: 100 ms of the tone.
  const auto window = [&](std::size_t from) {
    return std::vector<float>(left.begin() + static_cast<std::ptrdiff_t>(from),
                              left.begin() + static_cast<std::ptrdiff_t>(from + 4800));
  };
  for (const std::size_t from : {std::size_t{1440}, first_packets * 480 + 1440}) {
    SCOPED_TRACE(from);
    const auto w = window(from);
    EXPECT_EQ(dominant(w), kTone);
    // Most of the energy is the tone: its amplitude comes back near 0.5.
    EXPECT_NEAR(2 * component(w, kTone) / static_cast<double>(w.size()), 0.5, 0.1);
  }
}

TEST_F(Sound, NothingIsSentWithoutSoundState) {
  std::vector<float> tone(2 * 960, 0.25f);
  // Sound was asked for, but the Connected event has not been drained yet.
  start("audio=1", false);
  link_send_audio(h_, tone.data(), 960, link_now_us());
  EXPECT_TRUE(sound_messages(received()).empty());

  take_connected();
  link_send_audio(h_, nullptr, 960, link_now_us());
  EXPECT_TRUE(sound_messages(received()).empty());
  link_send_audio(h_, tone.data(), 960, link_now_us());
  EXPECT_EQ(sound_messages(received()).size(), 2u);
}

class SoundOff : public MediaEngine {};

TEST_F(SoundOff, HelloWithoutAudioGetsNoSound) {
  start("audio=0");
  std::vector<float> tone(2 * 960, 0.25f);
  link_send_audio(h_, tone.data(), 960, link_now_us());
  EXPECT_TRUE(received().empty());
}

}  // namespace
}  // namespace raze::test
