#pragma once
// XFixes hands cursor images over as premultiplied ARGB32 words; the headset wants straight
// RGBA bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace raze::platform::x11 {

// Fully transparent pixels become 0,0,0,0.
std::vector<uint8_t> straightRgba(const uint32_t* premultipliedArgb, size_t count);

}  // namespace raze::platform::x11
