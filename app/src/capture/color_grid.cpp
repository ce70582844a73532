#include "capture/color_grid.h"

#include <algorithm>

namespace raze::app {
namespace {

// Sample positions within a cell, in twelfths of the cell: 36 samples on a 6 × 6 lattice.
constexpr int kOffsets[] = {1, 3, 5, 7, 9, 11};
constexpr int kSamples = 36;

uint8_t channel(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

}  // namespace

std::optional<ColorGrid> measureColors(const platform::Frame& frame) {
  const int64_t w = frame.width;
  const int64_t h = frame.height;
  if (!frame.y || !frame.uv || w < 1 || h < 1 || frame.yStride < w ||
      frame.uvStride < (w + 1) / 2 * 2) {
    return std::nullopt;
  }
  ColorGrid grid{};
  for (int i = 0; i < kColorRows; ++i) {
    for (int j = 0; j < kColorColumns; ++j) {
      int64_t ys = 0, cbs = 0, crs = 0;
      for (int r : kOffsets) {
        const int64_t row = h * (12 * i + r) / 108;
        const int64_t chromaRow = h * (12 * i + r) / 216;
        const uint8_t* luma = frame.y + row * frame.yStride;
        const uint8_t* chroma = frame.uv + chromaRow * frame.uvStride;
        for (int c : kOffsets) {
          const int64_t x = w * (12 * j + c);
          ys += luma[x / 192];
          const int64_t cx = x / 384 * 2;
          cbs += chroma[cx];
          crs += chroma[cx + 1];
        }
      }
      // The means in whole 8-bit steps, as the samples are.
      const int64_t yMean = ys / kSamples, cbMean = cbs / kSamples, crMean = crs / kSamples;
      const float yp = static_cast<float>(yMean - 16) * 255.0f / 219.0f;
      const float cb = static_cast<float>(cbMean - 128) * 255.0f / 224.0f;
      const float cr = static_cast<float>(crMean - 128) * 255.0f / 224.0f;
      uint8_t* cell = grid.data() + static_cast<std::size_t>(i * kColorColumns + j) * 3;
      cell[0] = channel(yp + 1.5748f * cr);
      cell[1] = channel(yp - 0.1873f * cb - 0.4681f * cr);
      cell[2] = channel(yp + 1.8556f * cb);
    }
  }
  return grid;
}

}  // namespace raze::app
