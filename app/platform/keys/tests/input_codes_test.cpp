// The headset's input in X terms, and the choice of spare keys for typed characters.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "spare_keys.h"
#include "x_input_codes.h"

namespace raze::platform::keys {
namespace {

// 247 is the last code that fits, as 247 + 8 = 255; 248 would overflow X's 8-bit keycode, and 0 is
// no key.
TEST(InputCodes, KeysAreEvdevPlusEight) {
  const std::vector<std::pair<uint16_t, std::optional<uint8_t>>> cases = {{30, 38},
                                                                          {1, 9},
                                                                          {28, 36},
                                                                          {125, 133},
                                                                          {247, 255},
                                                                          {0, std::nullopt},
                                                                          {248, std::nullopt},
                                                                          {0x2ff, std::nullopt}};
  for (auto [evdev, x] : cases) EXPECT_EQ(xKeycode(evdev), x) << evdev;
}

// X numbers the wheel directions 4 to 7, so the headset's fourth and fifth buttons become 8 and 9.
TEST(InputCodes, ButtonsSwapRightAndMiddleAndSkipTheWheel) {
  const std::vector<std::pair<int, std::optional<uint8_t>>> cases = {{1, 1},
                                                                     {2, 3},
                                                                     {3, 2},
                                                                     {4, 8},
                                                                     {5, 9},
                                                                     {6, std::nullopt},
                                                                     {0, std::nullopt},
                                                                     {-1, std::nullopt}};
  for (auto [headset, x] : cases) EXPECT_EQ(xButton(headset), x) << headset;
}

// Latin-1 characters are their own keysyms; higher ones get 0x01000000 added, so U+20AC becomes
// 0x10020ac. Control characters have none, and a few of them map to evdev keys instead.
TEST(InputCodes, CharactersBecomeKeysymsOrKeys) {
  const std::vector<std::pair<char32_t, std::optional<uint32_t>>> keysyms = {
      {U'a', 0x61},          {U'~', 0x7e},           {U'\u00e9', 0xe9},
      {U'\u00ff', 0xff},     {U'\u20ac', 0x10020ac}, {U'\U0001F600', 0x101F600},
      {U'\n', std::nullopt}, {0x7f, std::nullopt},   {0x9f, std::nullopt}};
  for (auto [c, keysym] : keysyms) EXPECT_EQ(keysymFor(c), keysym) << static_cast<uint32_t>(c);
  const std::vector<std::pair<char32_t, std::optional<uint16_t>>> keys = {
      {U'\n', 28}, {U'\r', 28}, {U'\t', 15}, {U'\b', 14}, {U'a', std::nullopt}};
  for (auto [c, key] : keys) EXPECT_EQ(controlKey(c), key) << static_cast<uint32_t>(c);
}

// Each case feeds one fresh counter call by call, so the expected notches show what was carried
// over. For 4 then 2, the first call gives 1 and keeps 1, and 1 + 2 completes the second notch. In
// 2, -2, -3 the first two cancel out. 1000 lines would be 333 notches and meet the limit.
TEST(InputCodes, WheelNotchesAreThreeLinesWithTheRestKept) {
  struct Case {
    std::vector<int> lines;
    std::vector<int> notches;
  };
  const std::vector<Case> cases = {
      {{3}, {1}},       {{1, 1, 1}, {0, 0, 1}},
      {{-6}, {-2}},     {{2, -2, -3}, {0, 0, -1}},
      {{4, 2}, {1, 1}}, {{1000}, {WheelNotches::kMaxPerCall}},
  };
  for (const auto& c : cases) {
    WheelNotches wheel;
    std::vector<int> notches;
    for (int l : c.lines) notches.push_back(wheel.add(l));
    EXPECT_EQ(notches, c.notches);
  }
}

// The steps build on one another and must stay in order. After the press at 1.01, code 250 is the
// newer one, so 249, last pressed at 1.0, is next to be rebound.
TEST(SpareKeysChoice, BindingsAreReusedAndRebindingWaitsForTheSettleTime) {
  SpareKeys keys({250, 249}, 0.05);
  // Turns Use, which has no comparison of its own, into a pair that EXPECT_EQ can compare.
  auto take = [&](uint32_t keysym, double now) -> std::optional<std::pair<int, bool>> {
    auto use = keys.take(keysym, now);
    if (!use) return std::nullopt;
    return std::pair<int, bool>{use->code, use->bind};
  };
  EXPECT_EQ(take(0xe9, 1.0), std::make_pair(250, true));
  // Keysyms are only compared for equality here, so the value need not be the one keysymFor()
  // yields.
  EXPECT_EQ(take(0x20ac, 1.0), std::make_pair(249, true));
  EXPECT_EQ(take(0xe9, 1.01), std::make_pair(250, false));  // still bound: no new binding
  EXPECT_EQ(take(0x61, 1.02), std::nullopt);                // both pressed within 50 ms
  EXPECT_NEAR(keys.readyAt(), 1.05, 1e-9);                  // the € key, pressed at 1.0
  EXPECT_EQ(take(0x61, 1.05), std::make_pair(249, true));
  EXPECT_EQ(keys.bound(), (std::vector<uint8_t>{250, 249}));
  EXPECT_EQ(keys.lastPress(), 1.05);
  // Unbinding removes the keysym but not the code: 249 leaves bound() and is still owned.
  keys.unbind(249);
  EXPECT_EQ(keys.bound(), std::vector<uint8_t>{250});
  EXPECT_TRUE(keys.owns(249));
  EXPECT_FALSE(keys.owns(38));
}

// With no slots, the search for the oldest returns the size, 0, which take() treats as nothing to
// press.
TEST(SpareKeysChoice, NoSpareKeysTypeNothing) {
  SpareKeys keys({}, 0.05);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(keys.take(0x61, 1), std::nullopt);
}

}  // namespace
}  // namespace raze::platform::keys
