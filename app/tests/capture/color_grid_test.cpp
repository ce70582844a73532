// The colour grid against pictures whose colours are known: each cell's 36 samples, their
// integer average and the BT.709 video-range conversion, byte for byte.

#include "capture/color_grid.h"

#include <gtest/gtest.h>

#include <array>

#include "sim_media.h"

namespace raze::app::test {
namespace {

using platform::sim::SimPicture;

std::array<uint8_t, 3> cell(const ColorGrid& g, int row, int column) {
  const auto* p = g.data() + (row * kColorColumns + column) * 3;
  return {p[0], p[1], p[2]};
}

// A 192 × 108 picture (12 × 12 pixels a cell) of mid grey, where the sample positions are
// x = 12·column + c and y = 12·row + r, c and r odd.
struct Painted {
  SimPicture p = SimPicture::filled(192, 108, 126, 128, 128);
  void paint(int row, int column, uint8_t y, uint8_t cb, uint8_t cr) {
    for (int r = 0; r < 12; ++r) {
      for (int c = 0; c < 12; ++c) {
        p.y[static_cast<size_t>((12 * row + r) * 192 + 12 * column + c)] = y;
      }
    }
    for (int r = 0; r < 6; ++r) {
      for (int c = 0; c < 6; ++c) {
        const auto at = static_cast<size_t>((6 * row + r) * 192 + (6 * column + c) * 2);
        p.uv[at] = cb;
        p.uv[at + 1] = cr;
      }
    }
  }
};

TEST(ColorGrid, KnownColoursGiveKnownBytes) {
  Painted pic;
  pic.paint(0, 0, 235, 128, 128);  // white
  pic.paint(0, 1, 16, 128, 128);   // black
  pic.paint(0, 2, 63, 102, 240);   // BT.709 red
  pic.paint(4, 7, 173, 42, 26);    // BT.709 green
  pic.paint(8, 15, 32, 240, 118);  // BT.709 blue
  // Half the sample columns black, half white: the sums average to 125.5, truncated to 125.
  for (int c = 0; c < 12; ++c) {
    for (int r = 0; r < 12; ++r) {
      pic.p.y[static_cast<size_t>((12 + r) * 192 + c)] = c < 6 ? 16 : 235;
    }
  }
  const auto grid = measureColors(pic.p.frame(0));
  ASSERT_TRUE(grid);
  const struct {
    int row, column;
    std::array<uint8_t, 3> rgb;
  } cases[] = {
      {0, 0, {255, 255, 255}}, {0, 1, {0, 0, 0}},    {0, 2, {255, 0, 0}},
      {4, 7, {0, 255, 1}},     {8, 15, {0, 0, 255}}, {1, 0, {126, 126, 126}},
      {3, 3, {128, 128, 128}},  // untouched grey: (126 − 16) × 255 ÷ 219 = 128.08
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cell(*grid, c.row, c.column), c.rgb) << c.row << "," << c.column;
  }
}

TEST(ColorGrid, ReadsEveryCellOfALargePictureWithPaddedRows) {
  // 1920 × 1080 in a buffer whose rows are longer than the picture.
  const int w = 1920, h = 1080, stride = 2048;
  std::vector<uint8_t> y(static_cast<size_t>(stride * h), 0);
  std::vector<uint8_t> uv(static_cast<size_t>(stride * h / 2), 0);
  for (int r = 0; r < h; ++r) std::fill_n(y.begin() + r * stride, w, uint8_t{235});
  for (int r = 0; r < h / 2; ++r) std::fill_n(uv.begin() + r * stride, w, uint8_t{128});
  platform::Frame f;
  f.width = w;
  f.height = h;
  f.y = y.data();
  f.uv = uv.data();
  f.yStride = stride;
  f.uvStride = stride;
  const auto grid = measureColors(f);
  ASSERT_TRUE(grid);
  for (uint8_t b : *grid) ASSERT_EQ(b, 255);
}

TEST(ColorGrid, NothingWithoutPlanes) {
  platform::Frame f;
  f.width = 64;
  f.height = 36;
  EXPECT_FALSE(measureColors(f));
}

}  // namespace
}  // namespace raze::app::test
