#pragma once
// Points and rectangles in the desktop's global coordinates (on X11 these are pixels).

namespace raze::platform {

struct Point {
  double x = 0;
  double y = 0;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool contains(Point p) const {
    return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height;
  }
};

}  // namespace raze::platform
