#pragma once
// An NV12 picture that owns its planes: a captured frame kept past the call that handed it over,
// or a scaled one.

#include <cstdint>
#include <vector>

#include "capture.h"

namespace raze::app {

struct Nv12Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> y;   // width × height, rows packed
  std::vector<uint8_t> uv;  // interleaved Cb Cr, chromaWidth() pairs × chromaHeight() rows

  int chromaWidth() const { return (width + 1) / 2; }
  int chromaHeight() const { return (height + 1) / 2; }
  bool empty() const { return width == 0 || height == 0; }

  // Sizes the planes; the old contents are not kept. Reuses the storage it has.
  void reshape(int w, int h);
  // Copies the frame's pixels (its strides are dropped).
  void copyFrom(const platform::Frame& frame);
  // A view for an encoder; valid while this picture is unchanged.
  platform::Frame frame(uint64_t captureUs) const;
};

}  // namespace raze::app
