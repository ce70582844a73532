#pragma once
// The picture size of an H.264 or HEVC stream, read from its first sequence parameter set.

#include <cstdint>
#include <optional>
#include <span>

#include "annexb.h"

struct PictureSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// The cropped picture size; nothing when the stream has no readable parameter set.
std::optional<PictureSize> picture_size(std::span<const uint8_t> stream, Codec codec);
