#include "input/input.h"

#include <cmath>

namespace raze::app {
namespace {

constexpr double kUnitsPerNotch = 120;
constexpr double kLinesPerNotch = 3;

bool isScalar(uint32_t v) { return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF); }

}  // namespace

void Input::key(int32_t code, bool down) {
  if (code < 0 || code > 0xFFFF) return;
  const auto k = static_cast<uint16_t>(code);
  if (down) {
    held_.insert(k);
  } else {
    held_.erase(k);
  }
  sink_.key(k, down);
}

void Input::moveAbsolute(int32_t stream, int32_t x, int32_t y) {
  if (stream < 0 || static_cast<size_t>(stream) >= screens.size()) return;
  const auto& r = screens[static_cast<size_t>(stream)];
  move({r.x + x / 65535.0 * (r.width - 1), r.y + y / 65535.0 * (r.height - 1)});
}

void Input::move(platform::Point to) { sink_.moveTo(to); }

void Input::button(int32_t button, bool down) {
  if (down) {
    buttons_.insert(button);
  } else {
    buttons_.erase(button);
  }
  sink_.button(button, down, 1);
}

void Input::wheel(int32_t vertical, int32_t horizontal) {
  const double v = wheelRestV_ + vertical / kUnitsPerNotch * kLinesPerNotch;
  const double h = wheelRestH_ + horizontal / kUnitsPerNotch * kLinesPerNotch;
  const double wholeV = std::trunc(v), wholeH = std::trunc(h);
  wheelRestV_ = v - wholeV;
  wheelRestH_ = h - wholeH;
  if (wholeV == 0 && wholeH == 0) return;
  sink_.wheelLines(static_cast<int>(wholeV), static_cast<int>(wholeH));
}

void Input::text(uint32_t scalar) {
  if (isScalar(scalar)) sink_.text(static_cast<char32_t>(scalar));
}

void Input::releaseAll() {
  for (auto k : held_) sink_.key(k, false);
  held_.clear();
  for (auto b : buttons_) sink_.button(b, false, 1);
  buttons_.clear();
  sink_.releaseSynthetic();
}

}  // namespace raze::app
