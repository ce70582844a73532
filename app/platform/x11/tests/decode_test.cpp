// What the X11 backend decodes from the server: cursor pixels, mode timings.
#include <gtest/gtest.h>
#include <xcb/randr.h>

#include "cursor_pixels.h"
#include "randr_displays.h"

namespace raze::platform::x11 {
namespace {

TEST(CursorPixels, PremultipliedArgbBecomesStraightRgba) {
  struct Case {
    uint32_t argb;
    std::vector<uint8_t> rgba;
  };
  const Case cases[] = {
      {0xff102030, {0x10, 0x20, 0x30, 0xff}},  // opaque: unchanged, reordered
      {0x80400000, {0x80, 0x00, 0x00, 0x80}},  // half red at half alpha is full red
      {0x80808080, {0xff, 0xff, 0xff, 0x80}},
      {0x01010000, {0xff, 0x00, 0x00, 0x01}},
      {0x10ff0000, {0xff, 0x00, 0x00, 0x10}},  // not validly premultiplied: clamped
      {0x00000000, {0, 0, 0, 0}},
      {0x00ffffff, {0, 0, 0, 0}},  // colour without alpha is dropped
  };
  for (const auto& c : cases) {
    EXPECT_EQ(straightRgba(&c.argb, 1), c.rgba) << std::hex << c.argb;
  }
}

TEST(RefreshRate, ComesFromTheModeTimings) {
  struct Case {
    uint32_t dotClock;
    uint16_t htotal, vtotal;
    uint32_t flags;
    double hz;
  };
  const Case cases[] = {
      {148'500'000, 2200, 1125, 0, 60},  // 1080p60
      {148'500'000, 2200, 1125, XCB_RANDR_MODE_FLAG_DOUBLE_SCAN, 30},
      {74'250'000, 2200, 1125, XCB_RANDR_MODE_FLAG_INTERLACE, 60},  // 1080i: 60 fields
      {0, 2200, 1125, 0, 0},                                        // Xvfb: no dot clock
      {148'500'000, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(refreshRate(c.dotClock, c.htotal, c.vtotal, c.flags), c.hz) << c.flags;
  }
}

}  // namespace
}  // namespace raze::platform::x11
