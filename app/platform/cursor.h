#pragma once
// The system pointer: where it is and what it looks like.

#include <cstdint>
#include <optional>
#include <vector>

#include "geometry.h"

namespace raze::platform {

// A cursor image as the headset draws it: straight (not premultiplied) RGBA, rows from the top,
// already in pixels at the size to send.
struct CursorImage {
  int width = 0;
  int height = 0;
  int hotX = 0;
  int hotY = 0;
  std::vector<uint8_t> rgba;
};

class Cursor {
 public:
  virtual ~Cursor() = default;
  // Global desktop coordinates; none when the pointer cannot be read.
  virtual std::optional<Point> position() = 0;
  virtual std::optional<CursorImage> image() = 0;
};

}  // namespace raze::platform
