/*
 * Turns each premultiplied word into four bytes, leaving the zero-filled output untouched where
 * alpha is 0.
 */
#include "cursor_pixels.h"

#include <algorithm>

namespace raze::platform::x11 {
namespace {

uint8_t unpremultiply(uint32_t channel, uint32_t alpha) {
  // Adding half of alpha rounds to nearest: 0x40 at alpha 0x80 is (16320 + 64) / 128 = 0x80. Alpha
  // must not be 0.
  return static_cast<uint8_t>(std::min<uint32_t>(255, (channel * 255 + alpha / 2) / alpha));
}

}  // namespace

std::vector<uint8_t> straightRgba(const uint32_t* premultipliedArgb, size_t count) {
  std::vector<uint8_t> rgba(count * 4, 0);
  for (size_t i = 0; i < count; ++i) {
    uint32_t p = premultipliedArgb[i];
    uint32_t a = p >> 24;
    if (a == 0) continue;
    uint8_t* out = &rgba[i * 4];
    out[0] = unpremultiply((p >> 16) & 0xff, a);
    out[1] = unpremultiply((p >> 8) & 0xff, a);
    out[2] = unpremultiply(p & 0xff, a);
    out[3] = static_cast<uint8_t>(a);
  }
  return rgba;
}

}  // namespace raze::platform::x11
