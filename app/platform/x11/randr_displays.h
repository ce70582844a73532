#pragma once
// The displays as RandR 1.5 monitors: a monitor's id is its name atom, the primary monitor is
// the main display. X11 coordinates are pixels, so a display's pixel size is its bounds' size.

#include <cstdint>

#include "displays.h"

namespace raze::platform::x11 {

class XConnection;

// Refresh rate of a mode from its timings; 0 when they are unknown (Xvfb's modes have no dot
// clock). Double scan draws each line twice, interlace draws half the lines per field.
double refreshRate(uint32_t dotClock, uint16_t htotal, uint16_t vtotal, uint32_t modeFlags);

class RandrDisplays final : public Displays {
 public:
  // `x` may be null (no X display): no displays then.
  explicit RandrDisplays(XConnection* x) : x_(x) {}

  std::vector<Display> list() override;
  std::optional<uint32_t> mainId() override;
  void wake() override;

 private:
  XConnection* x_;
};

}  // namespace raze::platform::x11
