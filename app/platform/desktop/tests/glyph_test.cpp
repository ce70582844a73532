// The status glyphs shipped as recolourable SVGs are the design: drawn from the same geometry
// (stroke and cut-out) they cover the same pixels.

#include "glyph.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gtk_start.h"

namespace raze::platform::desktop {
namespace {

constexpr int kScale = 4;
// Pixel sizes at four pixels per design unit; the cast drops any fraction before scaling.
constexpr int kW = static_cast<int>(kGlyphWidth) * kScale;
constexpr int kH = static_cast<int>(kGlyphHeight) * kScale;

// Coverage (alpha) of each pixel.
std::vector<int> designed(bool filled) {
  // Draws in design units, with the scale set on the context, and returns one alpha value per
  // pixel, row by row, in the same order as shipped().
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, kScale, kScale);
  drawGlyph(cr, filled);
  cairo_destroy(cr);
  // Cairo requires a flush before the pixels are read directly.
  cairo_surface_flush(surface);
  std::vector<int> alpha;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Rows may be padded, so they are stepped by the stride and not by kW * 4.
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint32_t pixel = 0;
      // ARGB32 is a 32-bit value in native byte order: alpha is the top eight bits of the number,
      // whatever its place in memory.
      std::memcpy(&pixel, data + y * stride + x * 4, 4);
      alpha.push_back(static_cast<int>(pixel >> 24));
    }
  }
  cairo_surface_destroy(surface);
  return alpha;
}

// Empty when the icon cannot be loaded or has no alpha channel; the size checks in the test report
// that.
std::vector<int> shipped(const char* name) {
  const auto file = std::filesystem::path(RAZE_SOURCE_DIR) /
                    "app/data/icons/hicolor/scalable/status" / (std::string(name) + ".svg");
  // Scaling keeps the aspect ratio, so an icon of another shape comes out with another pixel count
  // and fails the size check.
  GdkPixbuf* pixels = gdk_pixbuf_new_from_file_at_size(file.c_str(), kW, kH, nullptr);
  std::vector<int> alpha;
  if (pixels == nullptr || !gdk_pixbuf_get_has_alpha(pixels)) return alpha;
  // Pixbuf bytes run red, green, blue, alpha, so alpha is the fourth byte of each pixel.
  const guchar* data = gdk_pixbuf_read_pixels(pixels);
  const int stride = gdk_pixbuf_get_rowstride(pixels);
  for (int y = 0; y < gdk_pixbuf_get_height(pixels); ++y) {
    for (int x = 0; x < gdk_pixbuf_get_width(pixels); ++x)
      alpha.push_back(data[y * stride + x * 4 + 3]);
  }
  g_object_unref(pixels);
  return alpha;
}

double meanDifference(const std::vector<int>& a, const std::vector<int>& b) {
  // Vectors that cannot be compared get the largest difference alpha values can have.
  if (a.size() != b.size() || a.empty()) return 255;
  double sum = 0;
  // For {0, 255} and {0, 245} the sum is 10 and the mean 5.
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
  return sum / static_cast<double>(a.size());
}

TEST(Glyph, ShippedIconsCoverWhatTheDesignCovers) {
  const auto idle = shipped(kIdleIcon);
  const auto sharing = shipped(kSharingIcon);
  // These come first because an empty icon would score 255 and pass the "greater than" checks
  // below.
  ASSERT_EQ(idle.size(), static_cast<size_t>(kW * kH)) << "cannot load the idle icon";
  ASSERT_EQ(sharing.size(), static_cast<size_t>(kW * kH)) << "cannot load the sharing icon";
  // Within a few levels on average (anti-aliasing, the stroke's round joins); the other
  // glyph differs many times more.
  EXPECT_LT(meanDifference(idle, designed(false)), 6);
  EXPECT_LT(meanDifference(sharing, designed(true)), 6);
  // Crossing the pairs proves that the measure tells the two glyphs apart; without it, limits met
  // by either glyph would go unnoticed.
  EXPECT_GT(meanDifference(idle, designed(true)), 40);
  EXPECT_GT(meanDifference(sharing, designed(false)), 40);
}

}  // namespace
}  // namespace raze::platform::desktop
