// What the screen stream costs on the capture thread besides the encoder: the colour grid, the
// copy a friends offer makes, and the friends' letterbox scaling on its own thread.

#include <benchmark/benchmark.h>

#include "capture/color_grid.h"
#include "capture/letterbox.h"
#include "capture/nv12_picture.h"
#include "sim_media.h"

namespace raze::app {
namespace {

using platform::sim::SimPicture;

SimPicture desktop(int width, int height) {
  auto p = SimPicture::filled(width, height, 16, 128, 128);
  for (size_t i = 0; i < p.y.size(); ++i) p.y[i] = static_cast<uint8_t>(i * 7 % 219 + 16);
  for (size_t i = 0; i < p.uv.size(); ++i) p.uv[i] = static_cast<uint8_t>(i * 13 % 224 + 16);
  return p;
}

void ColorGrid1080p(benchmark::State& state) {
  const auto p = desktop(1920, 1080);
  for (auto _ : state) benchmark::DoNotOptimize(measureColors(p.frame(0)));
}
BENCHMARK(ColorGrid1080p);

void FriendsOfferCopy(benchmark::State& state) {
  const auto p = desktop(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Nv12Picture copy;
  for (auto _ : state) {
    copy.copyFrom(p.frame(0));
    benchmark::DoNotOptimize(copy.y.data());
  }
}
BENCHMARK(FriendsOfferCopy)->Args({1920, 1080})->Args({2560, 1440});

void LetterboxTo720p(benchmark::State& state) {
  const auto p = desktop(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  auto box = Letterbox::make(1280, 720);
  Nv12Picture out;
  for (auto _ : state) {
    box->scale(p.frame(0), out);
    benchmark::DoNotOptimize(out.y.data());
  }
}
BENCHMARK(LetterboxTo720p)->Args({1920, 1080})->Args({2560, 1440})->Args({1920, 1200});

}  // namespace
}  // namespace raze::app

BENCHMARK_MAIN();
