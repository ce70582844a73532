// The input rules on the recording sink: click counting, the wheel's lines, the mapping onto
// the shown displays, the checks on what the headset sends, and nothing left held.

#include "input/input.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "sim_input.h"

namespace raze::app {
namespace {

using Calls = std::vector<std::string>;

class InputRules : public ::testing::Test {
 protected:
  InputRules() { input_.screens = {{0, 0, 1512, 982}, {1512, 0, 1920, 1080}}; }

  platform::sim::SimInputSink sink_;
  double now_ = 100;
  Input input_{sink_, [this] { return now_; }};
};

TEST_F(InputRules, ClickCountsFollowTimeDistanceAndButton) {
  struct Press {
    int button;
    double at;
    double x, y;
    int count;
  };
  // Interval 0.4 s, distance 5 points; each row is one press (and its release).
  const std::vector<std::vector<Press>> cases = {
      {{1, 0, 100, 100, 1}, {1, 0.2, 104, 96, 2}, {1, 0.35, 100, 100, 3}},
      {{1, 0, 100, 100, 1}, {1, 0.1, 106, 100, 1}},   // 6 points away
      {{1, 0, 100, 100, 1}, {1, 0.1, 100, 95, 1}},    // 5 is not "less than 5"
      {{1, 0, 100, 100, 1}, {2, 0.1, 100, 100, 1}},   // another button
      {{1, 0, 100, 100, 1}, {1, 0.41, 100, 100, 1}},  // not within the interval
      {{1, 0, 100, 100, 1}, {1, 0.3, 100, 100, 2}, {1, 0.8, 100, 100, 1}},
  };
  for (const auto& presses : cases) {
    platform::sim::SimInputSink sink;
    double now = 0;
    Input input(sink, [&now] { return now; });
    input.screens = {{0, 0, 1512, 982}};
    std::vector<int> counts;
    for (const auto& p : presses) {
      now = 50 + p.at;
      sink.at = platform::Point{p.x, p.y};
      input.button(p.button, true);
      input.button(p.button, false);
      counts.push_back(p.count);
      counts.push_back(p.count);  // the release carries the press's count
    }
    EXPECT_EQ(sink.clicks, counts) << "case " << (&presses - cases.data());
  }
}

TEST_F(InputRules, WheelUnitsBecomeLinesAndKeepTheRest) {
  struct Case {
    std::vector<std::pair<int32_t, int32_t>> events;
    Calls calls;
  };
  const std::vector<Case> cases = {
      {{{40, 0}}, {"wheel 1,0"}},
      {{{13, 0}, {13, 0}, {13, 0}, {13, 0}}, {"wheel 1,0"}},
      {{{-120, 0}}, {"wheel -3,0"}},
      {{{0, 120}}, {"wheel 0,3"}},
      {{{60, -60}, {60, -60}}, {"wheel 1,-1", "wheel 2,-2"}},
      // A flood scrolls a bounded amount and keeps nothing for later.
      {{{INT32_MAX, INT32_MIN}, {1, 0}}, {"wheel 60,-60"}},
  };
  for (const auto& c : cases) {
    platform::sim::SimInputSink sink;
    Input input(sink);
    input.screens = {{0, 0, 1512, 982}};
    for (auto [v, h] : c.events) input.wheel(v, h);
    EXPECT_EQ(sink.calls, c.calls);
  }
  // The rest itself, for the 13 × 4 case and the flood.
  WheelLines lines;
  for (int i = 0; i < 4; ++i) lines.add(13, 0);
  EXPECT_NEAR(lines.restVertical(), 0.3, 1e-9);
  lines.add(INT32_MAX, INT32_MIN);
  EXPECT_EQ(lines.restVertical(), 0);
  EXPECT_EQ(lines.restHorizontal(), 0);
}

TEST_F(InputRules, AbsolutePositionsLandOnTheShownDisplay) {
  struct Case {
    int32_t stream, x, y;
    Calls calls;
  };
  const std::vector<Case> cases = {
      {0, 65535, 65535, {"move 1511,981"}},
      {0, 0, 0, {"move 0,0"}},
      {0, 32768, 32768, {"move 755,490"}},
      {1, 0, 65535, {"move 1512,1079"}},
      {2, 10, 10, {}},  // no such stream
      {-1, 10, 10, {}},
  };
  for (const auto& c : cases) {
    sink_.calls.clear();
    input_.moveAbsolute(c.stream, c.x, c.y);
    EXPECT_EQ(sink_.calls, c.calls) << c.stream << " " << c.x << "," << c.y;
  }
}

TEST_F(InputRules, RelativeMovesStayOnShownDisplays) {
  input_.screens = {{0, 0, 1512, 982}};  // the right display is not shown
  input_.move({2000, 500});
  input_.move({-40, 1200});
  input_.move({700, 300});
  EXPECT_EQ(sink_.calls, (Calls{"move 1511,500", "move 0,981", "move 700,300"}));
  input_.screens.clear();  // not sharing: nowhere to go
  input_.move({700, 300});
  EXPECT_EQ(sink_.calls.size(), 3u);
}

TEST_F(InputRules, PressesOffTheShownDisplaysAreDroppedButReleasesAreNot) {
  input_.screens = {{0, 0, 1512, 982}};
  sink_.at = platform::Point{100, 100};
  input_.button(1, true);
  sink_.at = platform::Point{2000, 100};  // the local mouse took the pointer away
  input_.button(2, true);
  input_.wheel(120, 0);
  input_.button(1, false);
  EXPECT_EQ(sink_.calls, (Calls{"button 1 down", "button 1 up"}));
}

TEST_F(InputRules, TextTakesUnicodeScalarsOnly) {
  for (uint32_t v :
       {0x1F600u, 0xE9u, 0x10FFFFu, 0xD800u, 0xDBFFu, 0xDFFFu, 0x110000u, 0xFFFFFFFFu}) {
    input_.text(v);
  }
  EXPECT_EQ(sink_.calls, (Calls{"text 128512", "text 233", "text 1114111"}));
}

TEST_F(InputRules, KeysOutsideTheEventRangeOrNeverPressedAreDropped) {
  for (int32_t code : {0, -1, 0x300, INT32_MAX}) input_.key(code, true);
  input_.key(30, false);  // never pressed
  input_.key(0x2ff, true);
  input_.key(0x2ff, false);
  for (int32_t button : {0, -3, 33}) input_.button(button, true);
  EXPECT_EQ(sink_.calls, (Calls{"key 767 down", "key 767 up"}));
}

TEST_F(InputRules, DragThenReleaseAllLeavesNothingHeld) {
  sink_.at = platform::Point{10, 10};
  input_.key(42, true);
  input_.button(1, true);
  input_.move({200, 100});
  input_.button(3, true);
  input_.button(1, false);
  input_.move({210, 100});
  input_.releaseAll();
  input_.releaseAll();  // nothing left the second time
  EXPECT_EQ(sink_.calls, (Calls{"key 42 down", "button 1 down", "move 200,100 drag 1",
                                "button 3 down", "button 1 up", "move 210,100 drag 3", "key 42 up",
                                "button 3 up", "release", "release"}));
  sink_.calls.clear();
  input_.move({220, 100});
  input_.button(3, false);  // released already
  EXPECT_EQ(sink_.calls, (Calls{"move 220,100"}));
}

}  // namespace
}  // namespace raze::app
