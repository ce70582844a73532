#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "sound/audio.h"

namespace raze {
namespace {

// One second of busy stereo sound (two tones and some noise), fed in 10 ms blocks.
std::vector<float> busy_second() {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
  std::vector<float> pcm(2 * 48000);
  for (std::size_t i = 0; i < 48000; ++i) {
    const double t = static_cast<double>(i) / 48000.0;
    pcm[2 * i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 440 * t)) + noise(rng);
    pcm[2 * i + 1] =
        static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 660 * t)) + noise(rng);
  }
  return pcm;
}

void BM_SoundPacket(benchmark::State& state) {
  auto audio = Audio::create(state.range(0));
  if (!audio) {
    state.SkipWithError(audio.error().what.c_str());
    return;
  }
  const auto pcm = busy_second();
  std::size_t bytes = 0;
  const SoundSink sink = [&bytes](std::span<const uint8_t> m) { bytes += m.size(); };
  std::size_t pos = 0;
  Micros t = kSeconds;
  for (auto _ : state) {
    audio->feed(std::span<const float>(pcm).subspan(pos, Encoder::kFrameFloats), t, sink);
    pos = (pos + Encoder::kFrameFloats) % pcm.size();
    t += Audio::kPacketUs;
  }
  state.counters["msg_bytes"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_SoundPacket)->Arg(32)->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace raze

BENCHMARK_MAIN();
