#pragma once
// Fits a captured NV12 picture into the friends' picture size: the whole picture, its aspect
// kept, centred between black bars; bilinear, in fixed point.

#include <cstdint>
#include <optional>
#include <vector>

#include "capture.h"
#include "capture/nv12_picture.h"

namespace raze::app {

class Letterbox {
 public:
  // None unless both sides are positive and even (NV12 halves them).
  static std::optional<Letterbox> make(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }

  // Scales `source` into `out`, which takes the letterbox's size. False when the source has no
  // pixels.
  bool scale(const platform::Frame& source, Nv12Picture& out);

 private:
  // For each output sample: the two input samples around it and the second one's weight (/256).
  struct Axis {
    std::vector<int> lo, hi;
    std::vector<uint32_t> weight;
    void plan(int in, int out);
  };
  struct Layout {
    int sourceWidth = 0, sourceHeight = 0;
    int width = 0, height = 0;  // the picture inside the bars
    int left = 0, top = 0;
    Axis x, y, chromaX, chromaY;
  };

  Letterbox(int width, int height) : width_(width), height_(height) {}
  void fit(int sourceWidth, int sourceHeight);

  int width_;
  int height_;
  Layout layout_;  // for the last source size seen
};

}  // namespace raze::app
