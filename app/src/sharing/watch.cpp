#include "sharing/watch.h"

#include <algorithm>
#include <cstring>

namespace raze::app {
namespace {

constexpr double kShapeEvery = 0.25;
constexpr double kCursorRepeat = 1.0;
constexpr double kFocusEvery = 0.25;
constexpr double kFocusRepeat = 2.0;

bool dueAfter(const std::optional<double>& at, double now, double seconds) {
  return !at || now - *at > seconds;
}

uint16_t fraction(double offset, double extent) {
  const double v = offset / std::max(extent - 1, 1.0) * 65535;
  if (v >= 65535) return 65535;
  if (v < 0) return 0;
  return static_cast<uint16_t>(v);
}

// FNV-1a: the digest is only compared with the previous one of this run.
uint64_t digest(const std::vector<uint8_t>& bytes, int hotX, int hotY) {
  uint64_t h = 0xcbf29ce484222325ULL;
  auto mix = [&h](uint8_t b) {
    h ^= b;
    h *= 0x100000001b3ULL;
  };
  for (uint8_t b : bytes) mix(b);
  for (int v : {hotX, hotY}) {
    for (int i = 0; i < 4; ++i) mix(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  }
  return h;
}

}  // namespace

std::optional<CursorSpot> cursorSpot(const std::vector<platform::Rect>& screens,
                                     platform::Point p) {
  for (size_t i = 0; i < screens.size(); ++i) {
    const auto& r = screens[i];
    if (!r.contains(p)) continue;
    return CursorSpot{static_cast<int32_t>(i), fraction(p.x - r.x, r.width),
                      fraction(p.y - r.y, r.height)};
  }
  return std::nullopt;
}

void Watch::tick(LinkHost* host, const std::vector<platform::Rect>& screens, double now,
                 bool inputAllowed) {
  if (!host) return;
  const auto pos = cursor_.position().value_or(platform::Point{});
  if (dueAfter(shapeCheckedAt_, now, kShapeEvery)) {
    shapeCheckedAt_ = now;
    sendShapeIfNew(host);
  }
  if (auto spot = cursorSpot(screens, pos)) {
    if (!(*spot == lastCursor_) || dueAfter(lastCursorAt_, now, kCursorRepeat)) {
      link_send_cursor(host, static_cast<uint32_t>(spot->stream), spot->x, spot->y, 1,
                       static_cast<int32_t>(shapeId_));
      lastCursor_ = *spot;
      lastCursorAt_ = now;
    }
  }
  if (inputAllowed) sendTextFocus(host, now);
}

void Watch::sendShapeIfNew(LinkHost* host) {
  const auto image = cursor_.image();
  if (!image) return;
  const int w = image->width, h = image->height;
  if (w <= 0 || h <= 0 || w > kMaxShapeSide || h > kMaxShapeSide) return;
  const auto bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
  if (image->rgba.size() != bytes) return;
  const uint64_t d = digest(image->rgba, image->hotX, image->hotY);
  if (d == shapeDigest_) return;
  shapeDigest_ = d;
  ++shapeId_;  // wraps at 2^32
  link_set_cursor_shape(host, static_cast<int32_t>(shapeId_), w, h,
                        static_cast<uint16_t>(image->hotX), static_cast<uint16_t>(image->hotY),
                        image->rgba.data(), bytes);
}

// The focus is asked for at most four times a second; it is sent when it changed, and again
// every two seconds so a headset that missed one catches up.
void Watch::sendTextFocus(LinkHost* host, double now) {
  if (!dueAfter(textFocusSentAt_, now, kFocusEvery) ||
      !dueAfter(textFocusCheckedAt_, now, kFocusEvery)) {
    return;
  }
  textFocusCheckedAt_ = now;
  const bool focused = textFocus_.focusedTakesText();
  if (focused != textFocusWas_ || dueAfter(textFocusSentAt_, now, kFocusRepeat)) {
    link_send_text_focus(host, focused ? 1 : 0);
    textFocusSentAt_ = now;
  }
  textFocusWas_ = focused;
}

}  // namespace raze::app
