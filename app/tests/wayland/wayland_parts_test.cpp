// The Wayland backend's parts that need no compositor: the layout's geometry and the keymap
// with spare keys.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <string>
#include <vector>

#include "spare_keymap.h"
#include "wayland_connection.h"
#include "wayland_displays.h"

namespace raze::platform::wayland {
namespace {

OutputInfo output(uint32_t id, int32_t x, int32_t y, int32_t w, int32_t h, int32_t scale = 1,
                  int32_t transform = 0, int32_t xdgWidth = 0, int32_t xdgHeight = 0) {
  OutputInfo o;
  o.id = id;
  o.x = x;
  o.y = y;
  o.pixelWidth = w;
  o.pixelHeight = h;
  o.scale = scale;
  o.transform = transform;
  o.xdgWidth = xdgWidth;
  o.xdgHeight = xdgHeight;
  o.refreshMilliHz = 59'940;
  o.complete = true;
  return o;
}

TEST(Layout, ExtentAndMainOutputOfEachArrangement) {
  const struct {
    const char* name;
    std::vector<OutputInfo> outputs;
    LayoutExtent extent;
    uint32_t main;
  } cases[] = {
      {"side by side",
       {output(7, 0, 0, 1920, 1080), output(9, 1920, 0, 1280, 720)},
       {0, 0, 3200, 1080},
       7},
      {"left one lower",
       {output(3, 1280, 0, 1920, 1080), output(4, 0, 56, 1280, 1024)},
       {0, 0, 3200, 1080},
       4},  // none at the origin: the nearest
      {"scaled 2x", {output(5, 0, 0, 3840, 2160, 2)}, {0, 0, 1920, 1080}, 5},
      {"turned a quarter", {output(6, 0, 0, 1920, 1080, 1, 1)}, {0, 0, 1080, 1920}, 6},
      // A fractional scale (1.5) shows only in xdg-output's logical size.
      {"xdg-output's size", {output(8, 0, 0, 2880, 1620, 2, 0, 1920, 1080)}, {0, 0, 1920, 1080}, 8},
      {"negative place",
       {output(1, -1920, 0, 1920, 1080), output(2, 0, 0, 1920, 1080)},
       {-1920, 0, 3840, 1080},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LayoutExtent e = layoutExtent(c.outputs);
    EXPECT_EQ(e.x, c.extent.x);
    EXPECT_EQ(e.y, c.extent.y);
    EXPECT_EQ(e.width, c.extent.width);
    EXPECT_EQ(e.height, c.extent.height);
    EXPECT_EQ(mainOutput(c.outputs), c.main);
  }
  EXPECT_FALSE(mainOutput({}));
}

TEST(Layout, DisplayHasLogicalBoundsAndModePixels) {
  const Display d = toDisplay(output(5, 1920, 0, 3840, 2160, 2));
  EXPECT_EQ(d.id, 5u);
  EXPECT_EQ(d.bounds.x, 1920);
  EXPECT_EQ(d.bounds.width, 1920);
  EXPECT_EQ(d.bounds.height, 1080);
  EXPECT_EQ(d.pixelWidth, 3840);
  EXPECT_EQ(d.pixelHeight, 2160);
  EXPECT_NEAR(d.hz, 59.94, 1e-9);
}

struct XkbFree {
  void operator()(xkb_context* c) const { xkb_context_unref(c); }
  void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};

// The keymap as a client compiles it from the text the compositor passes on.
std::unique_ptr<xkb_keymap, XkbFree> clientKeymap(const std::string& text) {
  std::unique_ptr<xkb_context, XkbFree> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  return std::unique_ptr<xkb_keymap, XkbFree>(xkb_keymap_new_from_string(
      context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

uint32_t symbolAt(xkb_keymap* keymap, uint32_t xkbCode, uint32_t level) {
  const xkb_keysym_t* syms = nullptr;
  return xkb_keymap_key_get_syms_by_level(keymap, xkbCode, 0, level, &syms) == 1 ? syms[0] : 0;
}

TEST(SpareKeymap, ClientsReadBoundCharactersOnSpareKeysAndTheLayoutUnchanged) {
  ::setenv("XKB_DEFAULT_LAYOUT", "us", 1);
  std::string error;
  auto keymap = SpareKeymap::compile(&error);
  ASSERT_TRUE(keymap) << error;
  std::vector<uint32_t> bound(SpareKeymap::kSpareKeys, 0);
  bound[0] = 0x10020ac;      // €
  bound[5] = 0x1001f600;     // 😀
  bound.back() = 0x10003a9;  // Ω
  auto client = clientKeymap(keymap->text(bound));
  ASSERT_TRUE(client);
  for (size_t i : {size_t{0}, size_t{5}, bound.size() - 1}) {
    const uint32_t code = keymap->spareCode(static_cast<int>(i)) + 8;
    EXPECT_EQ(symbolAt(client.get(), code, 0), bound[i]) << i;
    EXPECT_EQ(symbolAt(client.get(), code, 1), bound[i]) << i;  // Shift held changes nothing
  }
  EXPECT_EQ(symbolAt(client.get(), keymap->spareCode(1) + 8, 0), 0u);
  // Tab and BackSpace stay where the layout has them (evdev 15 and 14).
  EXPECT_EQ(symbolAt(client.get(), 15 + 8, 0), static_cast<uint32_t>(XKB_KEY_Tab));
  EXPECT_EQ(symbolAt(client.get(), 14 + 8, 0), static_cast<uint32_t>(XKB_KEY_BackSpace));
}

TEST(SpareKeymap, FindsLayoutCharactersWithTheirShiftLevel) {
  ::setenv("XKB_DEFAULT_LAYOUT", "us", 1);
  std::string error;
  auto keymap = SpareKeymap::compile(&error);
  ASSERT_TRUE(keymap) << error;
  const struct {
    uint32_t keysym;
    uint32_t evdev;
    bool shift;
  } cases[] = {{XKB_KEY_a, 30, false},
               {XKB_KEY_H, 35, true},
               {XKB_KEY_comma, 51, false},
               {XKB_KEY_exclam, 2, true}};
  for (const auto& c : cases) {
    const auto key = keymap->layoutKey(c.keysym);
    ASSERT_TRUE(key) << c.keysym;
    EXPECT_EQ(key->evdevCode, c.evdev) << c.keysym;
    EXPECT_EQ(key->shift, c.shift) << c.keysym;
  }
  EXPECT_FALSE(keymap->layoutKey(0x10020ac));  // € is not on a US keyboard
  EXPECT_EQ(keymap->kind(), "qwerty");
}

TEST(SpareKeymap, TextWithoutItsSectionsIsRefused) {
  EXPECT_TRUE(withSpareKeys("xkb_keymap {\n};\n", 709, {0}).empty());
}

}  // namespace
}  // namespace raze::platform::wayland
