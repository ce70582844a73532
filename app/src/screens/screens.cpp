#include "screens/screens.h"

#include <algorithm>
#include <cmath>

namespace raze::app {
namespace {

// The headset needs a usable rate; an unknown or nonsensical one is taken as the common 60 Hz.
int64_t wholeHz(double hz) {
  const double rounded = std::round(hz);  // halves away from zero
  if (!(rounded > 0) || rounded >= 9e18) return 60;
  return static_cast<int64_t>(rounded);
}

// Truncated and made even (encoders want even sides), but never below 64.
int64_t evenSide(int64_t pixels, double scale) {
  const double scaled = static_cast<double>(pixels) * scale;
  if (!(scaled >= 64)) return 64;
  const auto side = static_cast<int64_t>(scaled);
  return std::max<int64_t>(side - side % 2, 64);
}

}  // namespace

std::vector<Screen> Screens::now() { return ordered(displays_.list()); }

std::vector<Screen> Screens::ordered(const std::vector<platform::Display>& displays) {
  std::vector<Screen> screens;
  screens.reserve(displays.size());
  for (const auto& d : displays) {
    screens.push_back(Screen{d.id, d.bounds, d.pixelWidth, d.pixelHeight, wholeHz(d.hz)});
  }
  std::stable_sort(screens.begin(), screens.end(), [](const Screen& a, const Screen& b) {
    if (a.bounds.x != b.bounds.x) return a.bounds.x < b.bounds.x;
    return a.bounds.y < b.bounds.y;
  });
  return screens;
}

std::pair<int64_t, int64_t> Screens::pictureSize(const Screen& screen) {
  const int64_t longest = std::max(screen.pixelWidth, screen.pixelHeight);
  const double scale = longest > 0 ? std::min(2560.0 / static_cast<double>(longest), 1.0) : 1.0;
  return {evenSide(screen.pixelWidth, scale), evenSide(screen.pixelHeight, scale)};
}

std::vector<std::size_t> shownScreens(const HeadsetHello& hello, const std::vector<Screen>& screens,
                                      std::optional<uint32_t> mainId) {
  if (screens.empty()) return {};
  const int64_t asked = hello.screen;
  if (asked >= 0 && static_cast<uint64_t>(asked) < screens.size()) {
    return {static_cast<std::size_t>(asked)};
  }
  if (mainId) {
    for (std::size_t i = 0; i < screens.size(); ++i) {
      if (screens[i].id == *mainId) return {i};
    }
  }
  return {0};
}

}  // namespace raze::app
