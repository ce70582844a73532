#include "input/input.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace raze::app {
namespace {

constexpr int32_t kMaxKeyCode = 0x2ff;  // KEY_MAX of Linux input events
// Mice have a handful of buttons; the bound keeps the held set small whatever arrives.
constexpr int32_t kMaxButton = 32;

bool isScalar(uint32_t v) { return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF); }

platform::Point clampInto(const platform::Rect& r, platform::Point p) {
  return {std::clamp(p.x, r.x, r.x + std::max(r.width - 1, 0.0)),
          std::clamp(p.y, r.y, r.y + std::max(r.height - 1, 0.0))};
}

}  // namespace

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Input::key(int32_t code, bool down) {
  if (code <= 0 || code > kMaxKeyCode) return;
  const auto k = static_cast<uint16_t>(code);
  if (down) {
    held_.insert(k);
  } else if (held_.erase(k) == 0) {
    return;  // never pressed by the headset, or already released when sharing stopped
  }
  sink_.key(k, down);
}

void Input::moveAbsolute(int32_t stream, int32_t x, int32_t y) {
  if (stream < 0 || static_cast<size_t>(stream) >= screens.size()) return;
  const auto& r = screens[static_cast<size_t>(stream)];
  move({r.x + x / 65535.0 * (r.width - 1), r.y + y / 65535.0 * (r.height - 1)});
}

void Input::move(platform::Point to) {
  if (const auto at = ontoShown(to)) sink_.moveTo(*at, dragButton());
}

void Input::button(int32_t button, bool down) {
  if (button < 1 || button > kMaxButton) return;
  if (!down) {
    if (buttons_.erase(button) == 0) return;
    sink_.button(button, false, clicks_.count());
    return;
  }
  if (buttons_.count(button) != 0) return;
  // The press lands where the pointer is: not on a display the headset does not show.
  const auto at = sink_.pointer();
  if (at && !onShown(*at)) return;
  const int count =
      clicks_.press(button, now_(), at.value_or(platform::Point{}), sink_.doubleClick());
  buttons_.insert(button);
  sink_.button(button, true, count);
}

void Input::wheel(int32_t vertical, int32_t horizontal) {
  const auto [v, h] = wheel_.add(vertical, horizontal);
  if (v == 0 && h == 0) return;
  if (const auto at = sink_.pointer(); at && !onShown(*at)) return;
  sink_.wheelLines(v, h);
}

void Input::text(uint32_t scalar) {
  if (isScalar(scalar)) sink_.text(static_cast<char32_t>(scalar));
}

void Input::releaseAll() {
  for (auto k : held_) sink_.key(k, false);
  held_.clear();
  for (auto b : buttons_) sink_.button(b, false, clicks_.count());
  buttons_.clear();
  sink_.releaseSynthetic();
}

bool Input::onShown(platform::Point p) const {
  return std::any_of(screens.begin(), screens.end(),
                     [p](const platform::Rect& r) { return r.contains(p); });
}

std::optional<platform::Point> Input::ontoShown(platform::Point p) const {
  if (std::isnan(p.x) || std::isnan(p.y)) return std::nullopt;
  std::optional<platform::Point> nearest;
  double best = std::numeric_limits<double>::infinity();
  for (const auto& r : screens) {
    if (r.contains(p)) return p;
    const auto q = clampInto(r, p);
    const double d = std::hypot(q.x - p.x, q.y - p.y);
    if (d < best) {
      best = d;
      nearest = q;
    }
  }
  return nearest;
}

// As a drag is told: the left button first, then the right, then the lowest other.
int Input::dragButton() const {
  if (buttons_.count(1) != 0) return 1;
  if (buttons_.count(2) != 0) return 2;
  return buttons_.empty() ? 0 : *buttons_.begin();
}

}  // namespace raze::app
