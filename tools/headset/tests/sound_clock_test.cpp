// Sound packets with losses, and the host clock estimate.

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <cmath>
#include <numbers>

#include "clock_offset.h"
#include "sound_receiver.h"
#include "summary.h"

namespace raze::sim {
namespace {

// Encoded 10 ms packets of a 440 Hz tone.
std::vector<std::vector<uint8_t>> tone_packets(std::size_t count) {
  int error = 0;
  OpusEncoder* enc = opus_encoder_create(48000, 2, OPUS_APPLICATION_RESTRICTED_LOWDELAY, &error);
  EXPECT_EQ(error, OPUS_OK);
  std::vector<std::vector<uint8_t>> out;
  std::vector<float> pcm(960);
  for (std::size_t p = 0; p < count; ++p) {
    for (std::size_t i = 0; i < 480; ++i) {
      const auto v = static_cast<float>(
          0.4 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(p * 480 + i) / 48000));
      pcm[2 * i] = pcm[2 * i + 1] = v;
    }
    std::vector<uint8_t> packet(1500);
    const int n = opus_encode_float(enc, pcm.data(), 480, packet.data(), 1500);
    EXPECT_GT(n, 0);
    packet.resize(static_cast<std::size_t>(n));
    out.push_back(std::move(packet));
  }
  opus_encoder_destroy(enc);
  return out;
}

TEST(SoundReceiver, RepeatedCopyCoversOneLossAndConcealmentLongerGaps) {
  const auto packets = tone_packets(20);
  const struct {
    const char* name;
    std::vector<uint32_t> lost;  // sequence numbers (1-based) never received
    uint64_t recovered, missing, gaps;
  } cases[] = {
      {"none lost", {}, 0, 0, 0},
      {"one lost", {5}, 1, 0, 0},
      {"two apart", {5, 9}, 2, 0, 0},
      {"three in a row", {5, 6, 7}, 1, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t samples = 0;
    auto r = SoundReceiver::make([&](std::span<const float> pcm) { samples += pcm.size(); });
    ASSERT_TRUE(r);
    for (uint32_t seq = 1; seq <= packets.size(); ++seq) {
      if (std::find(c.lost.begin(), c.lost.end(), seq) != c.lost.end()) continue;
      SoundMessage m;
      m.sequence = seq;
      m.packet = packets[seq - 1];
      if (seq > 1) m.previous = packets[seq - 2];
      r->on_message(m);
    }
    // A duplicate is not played twice.
    SoundMessage dup{static_cast<uint32_t>(packets.size()), 0, packets.back(), {}};
    r->on_message(dup);
    EXPECT_EQ(r->counts().recovered, c.recovered);
    EXPECT_EQ(r->counts().missing, c.missing);
    EXPECT_EQ(r->counts().gaps, c.gaps);
    EXPECT_EQ(r->counts().late, 1u);
    // Every 10 ms of the timeline is played once, concealed or not.
    EXPECT_EQ(samples, packets.size() * 960);
  }
}

TEST(ClockOffset, TrustsTheShortestRecentRoundTrip) {
  ClockOffset c;
  EXPECT_EQ(c.to_host(500), 500u);
  // Host clock 1,000,000 ahead; the first sample is skewed by a slow return path.
  c.add(100, 1'000'150, 400);    // rtt 300, middle 250: offset 999,900
  c.add(1000, 1'001'050, 1100);  // rtt 100, middle 1050: offset 1,000,000
  EXPECT_EQ(c.offset(), 1'000'000);
  EXPECT_EQ(c.to_host(2000), 1'002'000u);
  EXPECT_EQ(c.round_trips().size(), 2u);
  c.add(5000, 7, 4000);  // a reply before its ping: ignored
  EXPECT_EQ(c.round_trips().size(), 2u);
}

TEST(Summary, PercentileByNearestRank) {
  EXPECT_EQ(percentile({}, 0.5), 0);
  std::vector<double> v;
  for (int i = 100; i >= 1; --i) v.push_back(i);
  EXPECT_EQ(percentile(v, 0.5), 50);
  EXPECT_EQ(percentile(v, 0.99), 99);
  EXPECT_EQ(percentile({3.5}, 0.99), 3.5);
}

}  // namespace
}  // namespace raze::sim
