#pragma once
// While sharing, 60 times a second: the pointer's position on the shown displays, its shape
// when it changes, and whether the focused control takes text. Each is sent only when it
// changed or is due again, so the headset's view stays fresh without flooding the link.

#include <cstdint>
#include <optional>
#include <vector>

#include "cursor.h"
#include "geometry.h"
#include "input_sink.h"
#include "link_host.h"

namespace raze::app {

// A pointer position as the wire carries it: fractions of the display, 0…65535 per axis.
struct CursorSpot {
  int32_t stream = -1;
  uint16_t x = 0;
  uint16_t y = 0;
  bool operator==(const CursorSpot&) const = default;
};

// Where `p` falls on the first of `screens` that holds it, if any.
std::optional<CursorSpot> cursorSpot(const std::vector<platform::Rect>& screens, platform::Point p);

class Watch {
 public:
  static constexpr double kInterval = 1.0 / 60;
  static constexpr int kMaxShapeSide = 256;

  Watch(platform::Cursor& cursor, platform::TextFocus& textFocus)
      : cursor_(cursor), textFocus_(textFocus) {}

  // One tick at `now` seconds; `inputAllowed` gates the text-focus query.
  void tick(LinkHost* host, const std::vector<platform::Rect>& screens, double now,
            bool inputAllowed);

 private:
  void sendShapeIfNew(LinkHost* host);
  void sendTextFocus(LinkHost* host, double now);

  platform::Cursor& cursor_;
  platform::TextFocus& textFocus_;

  // Kept across sessions, as the shape ids are.
  uint32_t shapeId_ = 0;
  uint64_t shapeDigest_ = 0;
  std::optional<double> shapeCheckedAt_;
  CursorSpot lastCursor_;
  std::optional<double> lastCursorAt_;
  bool textFocusWas_ = false;
  std::optional<double> textFocusSentAt_;
  std::optional<double> textFocusCheckedAt_;
};

}  // namespace raze::app
