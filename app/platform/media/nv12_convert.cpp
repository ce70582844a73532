/*
 * Converts BGRA pictures to NV12 two rows at a time, because each chroma pair covers a block of
 * two by two pixels. Pictures of equal size are read in place; otherwise convert() has
 * prepareScale() build tables and scaleRow() fill a two-row buffer first. The constructor picks
 * the scalar or AVX2 functions once. Tables and buffers belong to the converter and are reused, so
 * two threads must not scale with the same one at once.
 */
#include "nv12_convert.h"

#include <algorithm>
#include <cstddef>

namespace raze::platform::media {
namespace {

// Bytes are in the order blue, green, red, so p[2] is red.
inline uint8_t luma(const uint8_t* p) {
  return static_cast<uint8_t>(
      (nv12::kYR * p[2] + nv12::kYG * p[1] + nv12::kYB * p[0] + nv12::kYBias) >> nv12::kShift);
}

// Takes sums over four pixels, and the two extra bits of shift divide by four: four reds of 100
// come in as 400 and count as 100.
inline uint8_t chroma(int r, int g, int b, int cr, int cg, int cb) {
  int v = (cr * r + cg * g + cb * b + nv12::kCBias) >> (nv12::kShift + 2);
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// The weight is in 64ths, 0 giving `a` and 64 giving `b`; adding 32 rounds to nearest. For 10 and
// 20 at weight 16: (480 + 320 + 32) >> 6 = 13.
inline uint8_t lerp(int a, int b, int w) {
  return static_cast<uint8_t>((a * (64 - w) + b * w + 32) >> 6);
}

// Source position of destination index `d` with pixel centres aligned, in 1/64.
int64_t tapPosition(int d, int src, int dst) {
  // Halving 4 pixels to 2, index 0 gives 2 * 64 / 4 = 32, midway between pixels 0 and 1. When
  // enlarging, the first positions can fall before pixel 0 and are held there.
  int64_t num = (2 * static_cast<int64_t>(d) + 1) * src - dst;
  if (num <= 0) return 0;
  return num * 64 / (2 * static_cast<int64_t>(dst));
}

}  // namespace

// Each step handles two columns, so `width` must be even; an odd one would run a pixel past the
// rows.
void convertRowPairScalar(const uint8_t* row0, const uint8_t* row1, int width, uint8_t* y0,
                          uint8_t* y1, uint8_t* uv) {
  for (int x = 0; x < width; x += 2) {
    const uint8_t* a = row0 + std::ptrdiff_t{x} * 4;
    const uint8_t* b = a + 4;
    const uint8_t* c = row1 + std::ptrdiff_t{x} * 4;
    const uint8_t* d = c + 4;
    y0[x] = luma(a);
    y0[x + 1] = luma(b);
    y1[x] = luma(c);
    y1[x + 1] = luma(d);
    int sb = a[0] + b[0] + c[0] + d[0];
    int sg = a[1] + b[1] + c[1] + d[1];
    int sr = a[2] + b[2] + c[2] + d[2];
    uv[x] = chroma(sr, sg, sb, nv12::kCbR, nv12::kCbG, nv12::kCbB);
    uv[x + 1] = chroma(sr, sg, sb, nv12::kCrR, nv12::kCrG, nv12::kCrB);
  }
}

void blendRowsScalar(const uint8_t* a, const uint8_t* b, int bytes, int weight, uint8_t* out) {
  for (int i = 0; i < bytes; ++i) out[i] = lerp(a[i], b[i], weight);
}

void resampleRowScalar(const uint8_t* line, const RowTaps& taps, uint8_t* out) {
  for (int x = 0; x < taps.width; ++x) {
    const uint8_t* p = line + taps.first[x];
    // The second tap is the next pixel, so `first` may reach the last but one at most;
    // prepareScale() sees to that.
    const uint8_t* q = p + 4;
    const int w = taps.weight[x];
    uint8_t* o = out + std::ptrdiff_t{x} * 4;
    for (int c = 0; c < 4; ++c) o[c] = lerp(p[c], q[c], w);
  }
}

// The converter does not check the processor itself, so avx2 should be chosen only where this
// returns it.
Nv12Kernel bestNv12Kernel() {
  return __builtin_cpu_supports("avx2") ? Nv12Kernel::avx2 : Nv12Kernel::scalar;
}

Nv12Converter::Nv12Converter(Nv12Kernel kernel)
    : kernel_(kernel),
      rowPair_(kernel == Nv12Kernel::avx2 ? convertRowPairAvx2 : convertRowPairScalar),
      blend_(kernel == Nv12Kernel::avx2 ? blendRowsAvx2 : blendRowsScalar),
      resample_(kernel == Nv12Kernel::avx2 ? resampleRowAvx2 : resampleRowScalar) {}

void Nv12Converter::convert(const BgraView& src, const Nv12View& dst) {
  const bool same = src.width == dst.width && src.height == dst.height;
  if (!same) prepareScale(src, dst);
  // Only whole pairs are converted: with a height of 5, rows 0 to 3 are written.
  for (int row = 0; row + 1 < dst.height; row += 2) {
    const uint8_t* row0;
    const uint8_t* row1;
    if (same) {
      row0 = src.pixels + static_cast<ptrdiff_t>(row) * src.stride;
      row1 = row0 + src.stride;
    } else {
      uint8_t* out = scaled_.data();
      scaleRow(src, row, out);
      scaleRow(src, row + 1, out + static_cast<ptrdiff_t>(dst.width) * 4);
      row0 = out;
      row1 = out + static_cast<ptrdiff_t>(dst.width) * 4;
    }
    rowPair_(row0, row1, dst.width, dst.y + static_cast<ptrdiff_t>(row) * dst.yStride,
             dst.y + static_cast<ptrdiff_t>(row + 1) * dst.yStride,
             dst.uv + static_cast<ptrdiff_t>(row / 2) * dst.uvStride);
  }
}

void Nv12Converter::prepareScale(const BgraView& src, const Nv12View& dst) {
  // The tables depend on the four sizes alone, so a steady stream builds them once.
  if (src.width == scaleSrcW_ && src.height == scaleSrcH_ && dst.width == scaleDstW_ &&
      dst.height == scaleDstH_) {
    return;
  }
  // Both taps always lie inside: the last column or row is the second of its pair.
  auto taps = [](int from, int to, int unit, std::vector<int32_t>& first,
                 std::vector<uint8_t>& weight) {
    first.resize(to);
    weight.resize(to);
    for (int d = 0; d < to; ++d) {
      int64_t pos = std::min<int64_t>(tapPosition(d, from, to), (from - 1) * int64_t{64});
      int i = static_cast<int>(pos >> 6);
      int w = static_cast<int>(pos & 63);
      // On the last pixel there is no next one, so the pair moves back and puts its full weight on
      // the second: of 4 pixels, position 192 becomes first 2, weight 64. This needs a source of
      // at least 2 by 2.
      if (i == from - 1) {
        i = from - 2;
        w = 64;
      }
      // Columns are stored as byte offsets (unit 4), rows as row numbers (unit 1).
      first[d] = i * unit;
      weight[d] = static_cast<uint8_t>(w);
    }
  };
  taps(src.width, dst.width, 4, x0_, xWeight_);
  taps(src.height, dst.height, 1, y0_, yWeight_);
  // Eight bytes for each output pixel: the two weights side by side, repeated for its four
  // channels. They sum to 64, and each fits a signed byte.
  xPairs_.resize(static_cast<size_t>(dst.width) * 8);
  for (size_t x = 0; x < xWeight_.size(); ++x) {
    for (size_t c = 0; c < 4; ++c) {
      xPairs_[x * 8 + c * 2] = static_cast<int8_t>(64 - xWeight_[x]);
      xPairs_[x * 8 + c * 2 + 1] = static_cast<int8_t>(xWeight_[x]);
    }
  }
  blended_.resize(static_cast<size_t>(src.width) * 4);
  scaled_.resize(static_cast<size_t>(dst.width) * 8);
  scaleSrcW_ = src.width;
  scaleSrcH_ = src.height;
  scaleDstW_ = dst.width;
  scaleDstH_ = dst.height;
}

void Nv12Converter::scaleRow(const BgraView& src, int row, uint8_t* out) {
  const uint8_t* line = src.pixels + static_cast<ptrdiff_t>(y0_[row]) * src.stride;
  // Weights 64 and 0 need one source row only, so the blend is skipped. Otherwise the rows are
  // blended at full source width before the columns are resampled.
  if (yWeight_[row] == 64) {
    line += src.stride;
  } else if (yWeight_[row] != 0) {
    blend_(line, line + src.stride, src.width * 4, yWeight_[row], blended_.data());
    line = blended_.data();
  }
  resample_(line, RowTaps{x0_.data(), xWeight_.data(), xPairs_.data(), scaleDstW_, scaleSrcW_},
            out);
}

}  // namespace raze::platform::media
