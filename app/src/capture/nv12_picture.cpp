#include "capture/nv12_picture.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace raze::app {

void Nv12Picture::reshape(int w, int h) {
  width = std::max(w, 0);
  height = std::max(h, 0);
  y.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  uv.resize(static_cast<size_t>(chromaWidth()) * 2 * static_cast<size_t>(chromaHeight()));
}

void Nv12Picture::copyFrom(const platform::Frame& frame) {
  reshape(frame.width, frame.height);
  if (!frame.y || !frame.uv) return;
  const auto row = static_cast<size_t>(width);
  for (int r = 0; r < height; ++r) {
    std::memcpy(y.data() + static_cast<size_t>(r) * row,
                frame.y + std::ptrdiff_t{r} * frame.yStride, row);
  }
  const auto chromaRow = static_cast<size_t>(chromaWidth()) * 2;
  for (int r = 0; r < chromaHeight(); ++r) {
    std::memcpy(uv.data() + static_cast<size_t>(r) * chromaRow,
                frame.uv + std::ptrdiff_t{r} * frame.uvStride, chromaRow);
  }
}

platform::Frame Nv12Picture::frame(uint64_t captureUs) const {
  platform::Frame f;
  f.width = width;
  f.height = height;
  f.y = y.data();
  f.uv = uv.data();
  f.yStride = width;
  f.uvStride = chromaWidth() * 2;
  f.captureUs = captureUs;
  f.complete = true;
  return f;
}

}  // namespace raze::app
