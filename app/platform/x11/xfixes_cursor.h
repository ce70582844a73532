#pragma once
// The pointer's place from the core protocol and its image from XFixes.

#include "cursor.h"

namespace raze::platform::x11 {

class XConnection;

class XfixesCursor final : public Cursor {
 public:
  // `x` may be null (no X display): no cursor then.
  explicit XfixesCursor(XConnection* x) : x_(x) {}

  std::optional<Point> position() override;
  std::optional<CursorImage> image() override;

 private:
  XConnection* x_;
};

}  // namespace raze::platform::x11
