/*
 * Converts synthetic BGRA pictures to NV12 and checks the samples on the scalar kernel and, where
 * the CPU offers it, the AVX2 one. A Picture is filled pixel by pixel and lends its buffer to a
 * fresh converter, and the result lands in an Nv12 whose accessors find a pixel's luma and its
 * shared chroma. Expected samples come from a colour table, from the arithmetic of one block, or
 * from a second conversion that must agree. Random input has fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "nv12_convert.h"

namespace raze::platform::media {
namespace {

// Braces list blue first, so {0, 0, 255} is red.
struct Bgra {
  uint8_t b, g, r;
};

// A picture in X11's byte order, with `padding` spare bytes at the end of each row.
struct Picture {
  Picture(int w, int h, int padding = 0) : width(w), height(h), stride(w * 4 + padding) {
    // set() never reaches the padding, so it keeps 0xA5 and a kernel that took it for pixels would
    // differ from the same picture without padding.
    pixels.assign(static_cast<size_t>(stride) * h, 0xA5);
  }
  void set(int x, int y, Bgra c) {
    uint8_t* p = &pixels[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4];
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
    p[3] = 255;
  }
  // Points into pixels, so the Picture must outlive the view.
  BgraView view() const { return {pixels.data(), width, height, stride}; }
  int width, height, stride;
  std::vector<uint8_t> pixels;
};

Picture solid(int w, int h, Bgra c) {
  Picture p(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) p.set(x, y, c);
  }
  return p;
}

// NV12 planes with `padding` spare bytes a row, which must stay untouched (0xEE).
struct Nv12 {
  // Chroma adds half the luma's size, which counts on an even h: 38x4 without padding is 152 + 76
  // = 228 bytes.
  Nv12(int w, int h, int padding = 0)
      : width(w),
        height(h),
        stride(w + padding),
        bytes(static_cast<size_t>(stride) * h * 3 / 2, 0xEE) {}
  Nv12View view() {
    // One stride serves both planes, as w / 2 pairs of Cb and Cr are as wide as a luma row.
    return {bytes.data(), bytes.data() + static_cast<size_t>(stride) * height,
            width,        height,
            stride,       stride};
  }
  uint8_t y(int x, int row) const { return bytes[static_cast<size_t>(row) * stride + x]; }
  // Two columns share a pair: x = 5 rounds down to 4, so Cb is byte 4 and Cr byte 5.
  uint8_t cb(int x, int row) const { return uvRow(row)[x / 2 * 2]; }
  uint8_t cr(int x, int row) const { return uvRow(row)[x / 2 * 2 + 1]; }
  // Takes a luma row: rows 2 and 3 both give chroma row 1.
  const uint8_t* uvRow(int row) const {
    return bytes.data() + static_cast<size_t>(stride) * height +
           static_cast<size_t>(row / 2) * stride;
  }
  // stride must stay ahead of bytes: members are initialised in this order, and the buffer's size
  // is computed from stride.
  int width, height, stride;
  std::vector<uint8_t> bytes;
};

Nv12 convert(const Picture& picture, int w, int h, Nv12Kernel kernel, int padding = 0) {
  Nv12 out(w, h, padding);
  Nv12Converter converter(kernel);
  converter.convert(picture.view(), out.view());
  return out;
}

std::vector<Nv12Kernel> kernels() {
  std::vector<Nv12Kernel> k{Nv12Kernel::scalar};
  if (bestNv12Kernel() == Nv12Kernel::avx2) k.push_back(Nv12Kernel::avx2);
  return k;
}

std::string name(Nv12Kernel k) { return k == Nv12Kernel::avx2 ? "avx2" : "scalar"; }

// Every sample of a picture of one colour must be that colour's.
void expectEverywhere(const Nv12& out, int y, int cb, int cr, const std::string& what) {
  // Keeps only the largest error, so a wrong picture gives one failure and not one a sample. One
  // step off is allowed for rounding.
  int worst = 0;
  for (int row = 0; row < out.height; ++row) {
    for (int x = 0; x < out.width; ++x) {
      worst = std::max({worst, std::abs(out.y(x, row) - y), std::abs(out.cb(x, row) - cb),
                        std::abs(out.cr(x, row) - cr)});
    }
  }
  EXPECT_LE(worst, 1) << what << ": expected Y " << y << " Cb " << cb << " Cr " << cr
                      << ", first sample Y " << int{out.y(0, 0)} << " Cb " << int{out.cb(0, 0)}
                      << " Cr " << int{out.cr(0, 0)};
}

struct KnownColour {
  const char* name;
  Bgra bgra;
  int y, cb, cr;  // BT.709, video range
};

// Red, for one: Y = 16 + 0.2126 * 219 = 62.6, so 63; Cb = 128 - 0.1006 * 255 = 102.3, so 102; Cr =
// 128 + 0.4392 * 255 = 240.
const KnownColour kColours[] = {
    {"white", {255, 255, 255}, 235, 128, 128}, {"black", {0, 0, 0}, 16, 128, 128},
    {"grey", {128, 128, 128}, 126, 128, 128},  {"red", {0, 0, 255}, 63, 102, 240},
    {"green", {0, 255, 0}, 173, 42, 26},       {"blue", {255, 0, 0}, 32, 240, 118},
    {"yellow", {0, 255, 255}, 219, 16, 138},   {"cyan", {255, 255, 0}, 188, 154, 16},
    {"magenta", {255, 0, 255}, 78, 214, 230},
};

// 38 wide: two vector blocks of 16 and a scalar tail of 6.
TEST(Nv12Convert, KnownColoursOnEveryKernel) {
  for (Nv12Kernel kernel : kernels()) {
    for (const KnownColour& c : kColours) {
      expectEverywhere(convert(solid(38, 4, c.bgra), 38, 4, kernel), c.y, c.cb, c.cr,
                       std::string(c.name) + " on " + name(kernel));
    }
  }
}

TEST(Nv12Convert, ChromaIsTheAverageOfItsBlock) {
  // Left column red, right column blue, top row white, bottom row black: one 2x2 block.
  Picture p(2, 2);
  // Red and blue lie above black and white, so R and B are each full in two pixels of four (510 /
  // 4 = 127.5) and G in one (255 / 4 = 63.75).
  p.set(0, 0, {0, 0, 255});
  p.set(1, 0, {255, 0, 0});
  p.set(0, 1, {0, 0, 0});
  p.set(1, 1, {255, 255, 255});
  for (Nv12Kernel kernel : kernels()) {
    Nv12 out = convert(p, 2, 2, kernel);
    // The mean colour is (127.5, 63.75, 127.5) in R, G, B.
    EXPECT_NEAR(out.cb(0, 0), 128 - 0.1006 * 127.5 - 0.3386 * 63.75 + 0.4392 * 127.5, 1);
    EXPECT_NEAR(out.cr(0, 0), 128 + 0.4392 * 127.5 - 0.3989 * 63.75 - 0.0403 * 127.5, 1);
    // Luma is not averaged: each pixel keeps its own, 63 for red and 235 for white.
    EXPECT_EQ(out.y(0, 0), 63);
    EXPECT_EQ(out.y(1, 1), 235);
  }
}

TEST(Nv12Convert, VectorAndScalarKernelsAgreeOnNoise) {
  if (bestNv12Kernel() != Nv12Kernel::avx2) GTEST_SKIP() << "no AVX2 on this CPU";
  std::mt19937 random(7);
  // The output widths below all leave a tail after blocks of 16: 1926 and 1286 leave 6, 2500
  // leaves 4.
  Picture p(1926, 20, 12);
  for (auto& byte : p.pixels) byte = static_cast<uint8_t>(random());
  // Same size, then scaled down (with the tails of the vector loops) and up.
  const int sizes[][2] = {{1926, 20}, {1286, 14}, {2500, 30}};
  for (const auto& size : sizes) {
    Nv12 scalar = convert(p, size[0], size[1], Nv12Kernel::scalar, 10);
    Nv12 vector = convert(p, size[0], size[1], Nv12Kernel::avx2, 10);
    int worst = 0;
    // Compares the whole buffers, padding included, which matches as long as both kernels leave it
    // at 0xEE.
    for (size_t i = 0; i < scalar.bytes.size(); ++i) {
      worst = std::max(worst, std::abs(scalar.bytes[i] - vector.bytes[i]));
    }
    EXPECT_LE(worst, 1) << size[0] << "x" << size[1];
  }
}

TEST(Nv12Convert, PaddedRowsAreReadAndWrittenWithinTheirWidth) {
  Picture padded(64, 6, 36);
  Picture tight(64, 6);
  std::mt19937 random(3);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 64; ++x) {
      // Braces evaluate left to right, so the draws go to b, g and r in a fixed order.
      Bgra c{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
             static_cast<uint8_t>(random())};
      padded.set(x, y, c);
      tight.set(x, y, c);
    }
  }
  for (Nv12Kernel kernel : kernels()) {
    // The strides differ, 88 here and 64 in the reference, so the two are compared through the
    // accessors and not byte by byte.
    Nv12 out = convert(padded, 64, 6, kernel, 24);
    Nv12 reference = convert(tight, 64, 6, kernel);
    for (int row = 0; row < 6; ++row) {
      for (int x = 0; x < 64; ++x) {
        ASSERT_EQ(out.y(x, row), reference.y(x, row)) << name(kernel);
        ASSERT_EQ(out.cb(x, row), reference.cb(x, row)) << name(kernel);
        ASSERT_EQ(out.cr(x, row), reference.cr(x, row)) << name(kernel);
      }
      for (int x = 64; x < out.stride; ++x) ASSERT_EQ(out.y(x, row), 0xEE) << "luma padding";
    }
    // Six luma rows have three chroma rows; uvRow() halves its argument, hence row * 2.
    for (int row = 0; row < 3; ++row) {
      for (int x = 64; x < out.stride; ++x)
        ASSERT_EQ(out.uvRow(row * 2)[x], 0xEE) << "chroma padding";
    }
  }
}

// Halving a 3840-wide screen averages each 2x2 block: a picture made of 2x2 blocks of one colour
// each gives what the half-size picture of those colours gives.
TEST(Nv12Convert, HalvingAveragesBlocks) {
  std::mt19937 random(11);
  Picture big(3840, 2160);
  Picture small(1920, 1080);
  for (int y = 0; y < 1080; ++y) {
    for (int x = 0; x < 1920; ++x) {
      Bgra c{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
             static_cast<uint8_t>(random())};
      small.set(x, y, c);
      for (int dy = 0; dy < 2; ++dy) {
        // Pixel (3, 5) of the small picture fills columns 6 and 7 of rows 10 and 11 in the big
        // one.
        for (int dx = 0; dx < 2; ++dx) big.set(2 * x + dx, 2 * y + dy, c);
      }
    }
  }
  for (Nv12Kernel kernel : kernels()) {
    Nv12 scaled = convert(big, 1920, 1080, kernel);
    Nv12 direct = convert(small, 1920, 1080, kernel);
    // Exact, with no step for rounding: the mean of four equal pixels is that pixel, so both
    // conversions start from the same colours.
    EXPECT_EQ(scaled.bytes, direct.bytes) << name(kernel);
  }
}

TEST(Nv12Convert, ScalingKeepsAColourWhole) {
  struct Case {
    int fromW, fromH, toW, toH;
  };
  // An exact half, a ratio of 3 to 2, odd sizes just over a half, and an enlargement that
  // stretches width and height differently. Blending equal pixels must give the same colour back,
  // whatever the ratio.
  const Case cases[] = {{3840, 2160, 1920, 1080},
                        {1920, 1080, 1280, 720},
                        {1281, 721, 640, 360},
                        {1280, 1024, 1920, 1080}};
  // Picked by position: a colour added ahead of magenta in the table moves this index.
  const KnownColour& magenta = kColours[8];
  for (const Case& c : cases) {
    Nv12 out = convert(solid(c.fromW, c.fromH, magenta.bgra), c.toW, c.toH, bestNv12Kernel());
    expectEverywhere(out, magenta.y, magenta.cb, magenta.cr,
                     std::to_string(c.fromW) + "x" + std::to_string(c.fromH) + " to " +
                         std::to_string(c.toW) + "x" + std::to_string(c.toH));
  }
}

}  // namespace
}  // namespace raze::platform::media
