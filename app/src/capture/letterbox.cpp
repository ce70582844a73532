#include "capture/letterbox.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace raze::app {
namespace {

constexpr uint8_t kBlackLuma = 16;  // video range
constexpr uint8_t kNeutralChroma = 128;

// Rounded to the nearest even number, within 2…limit.
int evenWithin(int64_t numerator, int64_t denominator, int limit) {
  const int64_t rounded = (2 * numerator + denominator) / (2 * denominator);
  return static_cast<int>(std::clamp<int64_t>(rounded & ~int64_t{1}, 2, limit));
}

inline uint8_t blend(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t wx, uint32_t wy) {
  const uint32_t top = a * (256 - wx) + b * wx;
  const uint32_t bottom = c * (256 - wx) + d * wx;
  return static_cast<uint8_t>((top * (256 - wy) + bottom * wy + 32768) >> 16);
}

}  // namespace

std::optional<Letterbox> Letterbox::make(int width, int height) {
  if (!platform::evenPictureSize(width, height)) return std::nullopt;
  return Letterbox(width, height);
}

// Output sample o covers input position (o + ½)·in/out − ½, clamped to the picture.
void Letterbox::Axis::plan(int in, int out) {
  lo.resize(static_cast<size_t>(out));
  hi.resize(static_cast<size_t>(out));
  weight.resize(static_cast<size_t>(out));
  const int64_t span = 2 * int64_t{out};
  for (int o = 0; o < out; ++o) {
    const int64_t at = (2 * int64_t{o} + 1) * in - out;  // position × 2·out
    const auto i = static_cast<size_t>(o);
    if (at <= 0) {
      lo[i] = hi[i] = 0;
      weight[i] = 0;
      continue;
    }
    lo[i] = static_cast<int>(std::min<int64_t>(at / span, in - 1));
    hi[i] = std::min(lo[i] + 1, in - 1);
    weight[i] = static_cast<uint32_t>(at % span * 256 / span);
  }
}

void Letterbox::fit(int sourceWidth, int sourceHeight) {
  if (layout_.sourceWidth == sourceWidth && layout_.sourceHeight == sourceHeight) return;
  Layout l;
  l.sourceWidth = sourceWidth;
  l.sourceHeight = sourceHeight;
  if (int64_t{sourceWidth} * height_ >= int64_t{sourceHeight} * width_) {
    l.width = width_;
    l.height = evenWithin(int64_t{sourceHeight} * width_, sourceWidth, height_);
  } else {
    l.height = height_;
    l.width = evenWithin(int64_t{sourceWidth} * height_, sourceHeight, width_);
  }
  l.left = ((width_ - l.width) / 2) & ~1;
  l.top = ((height_ - l.height) / 2) & ~1;
  l.x.plan(sourceWidth, l.width);
  l.y.plan(sourceHeight, l.height);
  l.chromaX.plan((sourceWidth + 1) / 2, l.width / 2);
  l.chromaY.plan((sourceHeight + 1) / 2, l.height / 2);
  layout_ = std::move(l);
}

bool Letterbox::scale(const platform::Frame& source, Nv12Picture& out) {
  if (!source.y || !source.uv || source.width < 1 || source.height < 1) return false;
  fit(source.width, source.height);
  const Layout& l = layout_;
  out.reshape(width_, height_);
  std::memset(out.y.data(), kBlackLuma, out.y.size());
  std::memset(out.uv.data(), kNeutralChroma, out.uv.size());

  for (int oy = 0; oy < l.height; ++oy) {
    const auto r = static_cast<size_t>(oy);
    const uint8_t* a = source.y + std::ptrdiff_t{l.y.lo[r]} * source.yStride;
    const uint8_t* b = source.y + std::ptrdiff_t{l.y.hi[r]} * source.yStride;
    const uint32_t wy = l.y.weight[r];
    uint8_t* dst = out.y.data() + static_cast<size_t>(l.top + oy) * static_cast<size_t>(width_) +
                   static_cast<size_t>(l.left);
    for (size_t ox = 0; ox < static_cast<size_t>(l.width); ++ox) {
      const int x0 = l.x.lo[ox];
      const int x1 = l.x.hi[ox];
      dst[ox] = blend(a[x0], a[x1], b[x0], b[x1], l.x.weight[ox], wy);
    }
  }

  const size_t outChromaRow = static_cast<size_t>(out.chromaWidth()) * 2;
  for (int oy = 0; oy < l.height / 2; ++oy) {
    const auto r = static_cast<size_t>(oy);
    const uint8_t* a = source.uv + std::ptrdiff_t{l.chromaY.lo[r]} * source.uvStride;
    const uint8_t* b = source.uv + std::ptrdiff_t{l.chromaY.hi[r]} * source.uvStride;
    const uint32_t wy = l.chromaY.weight[r];
    uint8_t* dst = out.uv.data() + static_cast<size_t>(l.top / 2 + oy) * outChromaRow +
                   static_cast<size_t>(l.left);
    for (size_t ox = 0; ox < static_cast<size_t>(l.width / 2); ++ox) {
      const int x0 = 2 * l.chromaX.lo[ox];
      const int x1 = 2 * l.chromaX.hi[ox];
      const uint32_t wx = l.chromaX.weight[ox];
      dst[2 * ox] = blend(a[x0], a[x1], b[x0], b[x1], wx, wy);
      dst[2 * ox + 1] = blend(a[x0 + 1], a[x1 + 1], b[x0 + 1], b[x1 + 1], wx, wy);
    }
  }
  return true;
}

}  // namespace raze::app
