#pragma once
// Synthetic NV12 pictures for the encoder tests, and how close a decoded one comes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "capture.h"

namespace raze::platform::media {

struct Nv12Picture {
  Nv12Picture(int w, int h)
      : width(w), height(h), y(static_cast<size_t>(w) * h), uv(y.size() / 2) {}
  Frame frame() const { return Frame{width, height, y.data(), uv.data(), width, width, 0, true}; }
  int width, height;
  std::vector<uint8_t> y, uv;
};

// Something like a desktop: a smooth gradient, flat boxes with sharp edges, thin lines and
// patches of colour,
// moved `shift` pixels to the right (content that scrolls).
inline Nv12Picture desktopLike(int w, int h, int shift = 0) {
  Nv12Picture p(w, h);
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < w; ++col) {
      const int x = col - shift;
      int v = 40 + ((x + 4096) / 4 + row / 3) % 160;
      if ((((x + 4096) >> 6) + (row >> 6)) % 2 == 0) v = 200;
      if ((((x + 4096) & 127) < 2) || ((row & 127) < 2)) v = 16;
      p.y[static_cast<size_t>(row) * w + col] = static_cast<uint8_t>(std::clamp(v, 16, 235));
    }
  }
  for (int row = 0; row < h / 2; ++row) {
    for (int col = 0; col < w / 2; ++col) {
      const int x = col - shift / 2;
      uint8_t* c = &p.uv[static_cast<size_t>(row) * w + static_cast<size_t>(col) * 2];
      c[0] = static_cast<uint8_t>(128 + (((x + 4096) >> 5) % 5 - 2) * 20);
      c[1] = static_cast<uint8_t>(128 + ((row >> 5) % 5 - 2) * 20);
    }
  }
  return p;
}

// Fresh noise each call: as hard as content gets, so the rate control always binds.
inline Nv12Picture noise(int w, int h, std::mt19937& random) {
  Nv12Picture p(w, h);
  for (auto& v : p.y) v = static_cast<uint8_t>(16 + random() % 220);
  for (auto& v : p.uv) v = static_cast<uint8_t>(16 + random() % 225);
  return p;
}

// Peak signal to noise ratio of two planes of the same size, in dB (99 when equal).
inline double psnr(const uint8_t* a, int aStride, const uint8_t* b, int bStride, int w, int h) {
  double sum = 0;
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < w; ++col) {
      const double d =
          a[static_cast<size_t>(row) * aStride + col] - b[static_cast<size_t>(row) * bStride + col];
      sum += d * d;
    }
  }
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * w * h / sum);
}

}  // namespace raze::platform::media
