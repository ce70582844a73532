#pragma once
// The headset's ambient light: the picture's average colour in 16 × 9 cells, measured from a
// few samples of the NV12 frame (BT.709, video range) rather than from every pixel.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "capture.h"

namespace raze::app {

inline constexpr int kColorColumns = 16;
inline constexpr int kColorRows = 9;
// R, G, B per cell, row by row, left to right.
using ColorGrid = std::array<uint8_t, std::size_t{kColorColumns} * kColorRows * 3>;

// None when the frame has no planes to read.
std::optional<ColorGrid> measureColors(const platform::Frame& frame);

}  // namespace raze::app
