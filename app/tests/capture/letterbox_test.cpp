// The friends' scaler: the whole captured picture inside the friends' size, its aspect kept,
// centred between black bars, colours kept, edges where they belong.

#include "capture/letterbox.h"

#include <gtest/gtest.h>

#include "sim_media.h"

namespace raze::app::test {
namespace {

using platform::sim::SimPicture;

TEST(Letterbox, FitsThePictureBetweenBlackBars) {
  const struct {
    const char* why;
    int sourceWidth, sourceHeight;
    int left, top, width, height;  // the picture inside 1280 × 720
  } cases[] = {
      {"same aspect fills it all", 1920, 1080, 0, 0, 1280, 720},
      {"16:10 gets bars left and right", 1920, 1200, 64, 0, 1152, 720},
      {"a very wide picture gets bars above and below", 2560, 720, 0, 180, 1280, 360},
      {"a small 4:3 picture is scaled up", 640, 480, 160, 0, 960, 720},
  };
  auto box = Letterbox::make(1280, 720);
  ASSERT_TRUE(box);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto source = SimPicture::filled(c.sourceWidth, c.sourceHeight, 150, 60, 200);
    Nv12Picture out;
    ASSERT_TRUE(box->scale(source.frame(0), out));
    ASSERT_EQ(out.width, 1280);
    ASSERT_EQ(out.height, 720);
    int wrong = 0;
    for (int y = 0; y < 720; ++y) {
      for (int x = 0; x < 1280; ++x) {
        const bool inside =
            x >= c.left && x < c.left + c.width && y >= c.top && y < c.top + c.height;
        const uint8_t luma = out.y[static_cast<size_t>(y * 1280 + x)];
        const size_t chroma = static_cast<size_t>((y / 2) * 1280 + (x / 2) * 2);
        const uint8_t cb = out.uv[chroma], cr = out.uv[chroma + 1];
        const bool right = inside ? (luma == 150 && cb == 60 && cr == 200)
                                  : (luma == 16 && cb == 128 && cr == 128);
        wrong += right ? 0 : 1;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(Letterbox, KeepsAnEdgeWhereItWas) {
  // White left half, black right half: the edge stays in the middle of the smaller picture.
  auto source = SimPicture::filled(1920, 1080, 16, 128, 128);
  for (int y = 0; y < 1080; ++y) std::fill_n(source.y.begin() + y * 1920, 960, uint8_t{235});
  auto box = Letterbox::make(1280, 720);
  ASSERT_TRUE(box);
  Nv12Picture out;
  ASSERT_TRUE(box->scale(source.frame(0), out));
  for (int y : {0, 359, 719}) {
    const auto row = out.y.begin() + y * 1280;
    EXPECT_EQ(std::count(row, row + 640, uint8_t{235}), 640) << y;
    EXPECT_EQ(std::count(row + 640, row + 1280, uint8_t{16}), 640) << y;
  }
}

TEST(Letterbox, OnlyEvenPositiveSizes) {
  EXPECT_FALSE(Letterbox::make(1281, 720));
  EXPECT_FALSE(Letterbox::make(1280, 0));
  EXPECT_FALSE(Letterbox::make(-2, 720));
  EXPECT_TRUE(Letterbox::make(2, 2));
}

}  // namespace
}  // namespace raze::app::test
