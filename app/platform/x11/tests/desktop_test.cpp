/*
 * Compares what the platform reports about displays, sharing, input and the cursor with a desktop
 * whose layout is known. The fixture's own connection sets the cursor shape and moves the pointer,
 * then syncs, and the platform is asked afterwards over its own connection. Expected values are in
 * desktop coordinates, which span both monitors.
 */
#include <algorithm>
#include <set>

#include "desktop_fixture.h"

namespace raze::platform::x11 {
namespace {

TEST_F(DesktopTest, DisplaysAreTheRandrMonitors) {
  Platform p = platform();
  p.displays.wake();  // no DPMS under Xvfb: must be skipped without harm
  std::vector<Display> displays = p.displays.list();
  ASSERT_EQ(displays.size(), 2u);
  // The test does not rely on the order of the list; sorting by x puts LEFT (0) before RIGHT
  // (1280).
  std::sort(displays.begin(), displays.end(),
            [](const Display& a, const Display& b) { return a.bounds.x < b.bounds.x; });
  const Display& left = displays[0];
  const Display& right = displays[1];
  // The fixture's atom() only looks names up and never creates them, so a monitor name the server
  // does not know gives the none atom and fails here.
  EXPECT_EQ(left.id, atom("LEFT"));
  EXPECT_EQ(right.id, atom("RIGHT"));
  EXPECT_EQ(
      (std::vector<double>{left.bounds.x, left.bounds.y, left.bounds.width, left.bounds.height}),
      (std::vector<double>{0, 56, 1280, 1024}));
  EXPECT_EQ((std::vector<double>{right.bounds.x, right.bounds.y, right.bounds.width,
                                 right.bounds.height}),
            (std::vector<double>{1280, 0, 1920, 1080}));
  EXPECT_EQ(left.pixelWidth, 1280);
  EXPECT_EQ(left.pixelHeight, 1024);
  EXPECT_EQ(right.pixelWidth, 1920);
  EXPECT_EQ(right.pixelHeight, 1080);
  EXPECT_EQ(left.hz, 0);  // Xvfb's modes carry no timings
  EXPECT_EQ(right.hz, 0);
  EXPECT_EQ(p.displays.mainId(), atom("RIGHT"));

  Shareable shareable = p.capture.shareable();
  EXPECT_TRUE(shareable.allowed) << shareable.error;
  // Compared as sets, since the order of the shareable displays does not matter.
  EXPECT_EQ(std::set<uint32_t>(shareable.displays.begin(), shareable.displays.end()),
            (std::set<uint32_t>{left.id, right.id}));
  EXPECT_TRUE(p.input.allowed());  // Xvfb has XTEST
}

TEST_F(DesktopTest, CursorImageIsTheShapeOnScreen) {
  // A crosshair in red on blue on the root window, which is under the pointer with no other
  // window open.
  xcb_font_t font = xcb_generate_id(c_);
  xcb_open_font(c_, font, 6, "cursor");
  xcb_cursor_t crosshair = xcb_generate_id(c_);
  constexpr uint16_t kCrosshairGlyph = 34;
  // In the cursor font each shape is followed by its mask, so glyph 34 takes 35 as mask. The first
  // colour triple is the red foreground, the second the blue background.
  xcb_create_glyph_cursor(c_, crosshair, font, font, kCrosshairGlyph, kCrosshairGlyph + 1, 0xffff,
                          0, 0, 0, 0, 0xffff);
  xcb_change_window_attributes(c_, root_, XCB_CW_CURSOR, &crosshair);
  xcb_warp_pointer(c_, XCB_NONE, root_, 0, 0, 0, 0, 600, 500);
  sync();

  std::optional<CursorImage> image = platform().cursor.image();
  ASSERT_TRUE(image);
  ASSERT_GT(image->width, 0);
  ASSERT_GT(image->height, 0);
  // Four bytes per pixel with no padding between rows, which the loop below relies on.
  ASSERT_EQ(image->rgba.size(), static_cast<size_t>(image->width * image->height * 4));
  // The hotspot is an index into the image, so it must be less than the width and height.
  EXPECT_TRUE(image->hotX >= 0 && image->hotX < image->width);
  EXPECT_TRUE(image->hotY >= 0 && image->hotY < image->height);
  int red = 0, blue = 0, clear = 0, other = 0;
  for (size_t i = 0; i < image->rgba.size(); i += 4) {
    std::vector<uint8_t> px(image->rgba.begin() + static_cast<long>(i),
                            image->rgba.begin() + static_cast<long>(i) + 4);
    if (px == std::vector<uint8_t>{255, 0, 0, 255}) {
      ++red;
    } else if (px == std::vector<uint8_t>{0, 0, 255, 255}) {
      ++blue;
    } else if (px == std::vector<uint8_t>{0, 0, 0, 0}) {
      ++clear;
    } else {
      ++other;
    }
  }
  EXPECT_GT(red, 0);
  EXPECT_GT(blue, 0);
  EXPECT_GT(clear, 0);
  // A glyph cursor has two solid colours and a mask, so a blended or half-transparent pixel would
  // mean a decoding error.
  EXPECT_EQ(other, 0);
  // Frees only the id: the root window still refers to the crosshair and keeps it.
  xcb_free_cursor(c_, crosshair);
  xcb_close_font(c_, font);
}

TEST_F(DesktopTest, CursorPositionFollowsThePointer) {
  // The points lie in RIGHT, in LEFT and on the last column of the desktop: 1280 + 1920 = 3200, so
  // x ends at 3199. A position relative to one monitor would fail at 1500.
  for (auto [x, y] : {std::pair<int16_t, int16_t>{1500, 300}, {10, 1000}, {3199, 0}}) {
    xcb_warp_pointer(c_, XCB_NONE, root_, 0, 0, 0, 0, x, y);
    sync();
    std::optional<Point> position = platform().cursor.position();
    ASSERT_TRUE(position);
    EXPECT_EQ(position->x, x);
    EXPECT_EQ(position->y, y);
  }
}

}  // namespace
}  // namespace raze::platform::x11
