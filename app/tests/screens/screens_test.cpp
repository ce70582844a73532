#include "screens/screens.h"

#include <gtest/gtest.h>

#include "screens/host_info.h"

namespace raze::app {
namespace {

platform::Display display(uint32_t id, double x, double y, double hz = 60) {
  return {id, {x, y, 1920, 1080}, 1920, 1080, hz};
}

HeadsetHello hello(const char* record) { return HeadsetHello::read(record); }

std::vector<uint32_t> idsOf(const std::vector<Screen>& screens) {
  std::vector<uint32_t> ids;
  for (const auto& s : screens) ids.push_back(s.id);
  return ids;
}

TEST(ScreensTest, OrdersByLeftEdgeThenTopKeepingTies) {
  // 2 and 5 share a place (mirrored): the listing's order between them stays.
  const auto screens =
      Screens::ordered({display(1, 0, 0), display(2, 1920, 0), display(3, 0, -1080),
                        display(4, -1920, 300), display(5, 1920, 0)});
  EXPECT_EQ(idsOf(screens), (std::vector<uint32_t>{4, 3, 1, 2, 5}));
}

TEST(ScreensTest, DisplayLeftOfTheMainOneIsNumberZero) {
  const auto screens = Screens::ordered({display(7, 0, 0), display(9, -1920, 0)});
  EXPECT_EQ(idsOf(screens), (std::vector<uint32_t>{9, 7}));
  EXPECT_EQ(shownScreens(hello(""), screens, 7u), (std::vector<std::size_t>{1}));
}

TEST(ScreensTest, RoundsRefreshRate) {
  const struct {
    double hz;
    int64_t expected;
  } cases[] = {{0, 60}, {59.94, 60}, {120, 120}, {29.5, 30}, {0.4, 60}, {-75, 60}};
  for (const auto& c : cases) {
    EXPECT_EQ(Screens::ordered({display(1, 0, 0, c.hz)})[0].hz, c.expected) << c.hz;
  }
}

TEST(ScreensTest, PictureSizes) {
  const struct {
    int64_t width, height, expectedWidth, expectedHeight;
  } cases[] = {
      {3024, 1964, 2560, 1662}, {1920, 1080, 1920, 1080}, {5120, 2880, 2560, 1440},
      {6016, 3384, 2560, 1440}, {100, 40, 100, 64},       {1081, 1921, 1080, 1920},
      {0, 0, 64, 64},
  };
  for (const auto& c : cases) {
    Screen s;
    s.pixelWidth = c.width;
    s.pixelHeight = c.height;
    EXPECT_EQ(Screens::pictureSize(s), std::make_pair(c.expectedWidth, c.expectedHeight))
        << c.width << "x" << c.height;
  }
}

TEST(ScreensTest, ShownScreen) {
  const auto two = Screens::ordered({display(10, 0, 0), display(20, 1920, 0)});
  const struct {
    const char* hello;
    std::optional<uint32_t> mainId;
    std::size_t expected;
  } cases[] = {
      {"", 20u, 1},          {"screen=0", 20u, 0},           {"screen=5", 20u, 1},
      {"screen=-1", 20u, 1}, {"screen=1;extra=0,1", 10u, 1}, {"screen=abc", std::nullopt, 0},
      {"", 99u, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shownScreens(hello(c.hello), two, c.mainId), (std::vector<std::size_t>{c.expected}))
        << c.hello;
  }
  EXPECT_TRUE(shownScreens(hello("screen=0"), {}, 10u).empty());
}

TEST(ScreensTest, H264WhenAskedAnywhereOrAfterHevcFailed) {
  const struct {
    const char* hello;
    bool hevcFailed;
    bool expected;
  } cases[] = {
      {"fps=60;codec=h264", false, true}, {"xcodec=h264", false, true},
      {"codec=hevc", false, false},       {"", false, false},
      {"codec=hevc", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wantsH264(hello(c.hello), c.hevcFailed), c.expected) << c.hello << c.hevcFailed;
  }
}

}  // namespace
}  // namespace raze::app
