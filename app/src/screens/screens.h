#pragma once
// The displays as the headset numbers them: left to right, then top to bottom. A display's
// index in this order is its screen number in the headset's hello and the host description.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "displays.h"
#include "geometry.h"
#include "proto/headset_hello.h"

namespace raze::app {

struct Screen {
  uint32_t id = 0;
  platform::Rect bounds;
  int64_t pixelWidth = 0;
  int64_t pixelHeight = 0;
  int64_t hz = 60;  // whole hertz, never below 1
};

class Screens {
 public:
  explicit Screens(platform::Displays& displays) : displays_(displays) {}

  // The active displays in headset order; may be empty. Safe from any thread.
  std::vector<Screen> now();
  std::optional<uint32_t> mainId() { return displays_.mainId(); }
  void wake() { displays_.wake(); }

  // The size a display is streamed at: no side above 2560, both sides even and at least 64,
  // the aspect kept, small displays not scaled up.
  static std::pair<int64_t, int64_t> pictureSize(const Screen& screen);
  // Sorts stably by left edge, then top edge, and rounds the refresh rate (0 Hz → 60).
  static std::vector<Screen> ordered(const std::vector<platform::Display>& displays);

 private:
  platform::Displays& displays_;
};

// Indices into `screens` of the displays to stream for the headset's hello: the one
// the hello names under "screen", else the main display, else the first. Never empty for a
// non-empty list.
std::vector<std::size_t> shownScreens(const HeadsetHello& hello, const std::vector<Screen>& screens,
                                      std::optional<uint32_t> mainId);

}  // namespace raze::app
