// The statistics window's figures: rates and averages per half second from the running totals
// of the streams and the engine, the last 30 s kept, and nothing looked at while it is closed.

#include "stats/statistics.h"

#include <gtest/gtest.h>

#include "app_fixture.h"

namespace raze::app::test {
namespace {

// The pointer leads into `v`, so the view must outlive its use. An unknown label gives null; a
// section out of range makes at() throw.
const platform::StatisticsFigure* figure(const platform::StatisticsView& v, size_t section,
                                         const std::string& label) {
  for (const auto& f : v.sections.at(section).figures) {
    if (f.label == label) return &f;
  }
  return nullptr;
}

// The figures are totals since the start, not amounts per sample, so successive calls must pass
// growing counts. Every time and count is derived from `frames`, which keeps the expected averages
// constant.
StatisticsSample at(double t, uint64_t frames, uint64_t bytes) {
  StatisticsSample s;
  s.at = t;
  s.connected = true;
  StreamFigures f;
  f.width = 1920;
  f.height = 1080;
  f.kbps = 20000;
  f.sent = f.encoded = frames;
  f.bytes = bytes;
  f.encodeUs = frames * 6000;  // 6 ms each
  f.sendUs = frames * 2500;
  // Whole division: with 30 frames a step, each step adds exactly one loss.
  f.losses = frames / 30;
  // Starts at 1, so this total stays one ahead of the losses.
  f.repairs = 1 + frames / 30;
  s.streams = {f};
  // "Rate chosen" and "Parity" below show this 24000 and 15, not the 20000 in the stream's kbps.
  s.rates = {LinkRate{24000, 60, 15, 0}};
  return s;
}

TEST(StatisticsHistory, RatesAveragesAndTheLastThirtySeconds) {
  StatisticsHistory history;
  const Texts en(false);
  // A rate is the difference of two samples, so this first one only sets the base to count from.
  history.add(at(0, 0, 0));
  // 30 frames and 1.5 MB a half second: 60 fps and 24 Mbit/s.
  for (int i = 1; i <= 80; ++i) history.add(at(i * 0.5, i * 30, i * 1500000));
  const auto v = history.view(en);
  ASSERT_EQ(v.sections.size(), 1u);
  EXPECT_TRUE(v.note.empty());
  EXPECT_EQ(v.sections[0].title, "Screen 1");
  EXPECT_EQ(figure(v, 0, "Picture")->value, "1920×1080");
  EXPECT_TRUE(figure(v, 0, "Picture")->history.empty());
  EXPECT_EQ(figure(v, 0, "Frame rate")->value, "60 fps");
  EXPECT_EQ(figure(v, 0, "Rate chosen")->value, "24.0 Mbit/s");
  EXPECT_EQ(figure(v, 0, "Encoder output")->value, "24.0 Mbit/s");
  EXPECT_EQ(figure(v, 0, "Parity")->value, "15 %");
  // 30 frames add 180000 µs a step, and 180000 / 30 is 6 ms a frame.
  EXPECT_EQ(figure(v, 0, "Capture → encoded")->value, "6.0 ms");
  EXPECT_EQ(figure(v, 0, "Encoded → sent")->value, "2.5 ms");
  // The total is 2400 / 30 = 80; one more each half second makes 2.0/s.
  EXPECT_EQ(figure(v, 0, "Losses reported")->value, "80 (2.0/s)");
  EXPECT_EQ(figure(v, 0, "Key and refresh frames")->value, "81");
  // 81 samples give 80 differences over 40 s, more than are kept, so the oldest have been dropped.
  EXPECT_EQ(figure(v, 0, "Frame rate")->history.size(), StatisticsHistory::kKept);

  // The headset goes: the figures go with it, and a new session starts from nothing.
  StatisticsSample gone;
  gone.at = 41;
  history.add(gone);
  // The language is given when the view is made, so the same history can be read in either one.
  const auto idle = history.view(Texts(true));
  EXPECT_TRUE(idle.sections.empty());
  EXPECT_EQ(idle.note, "Aucun casque n'est connecté : les chiffres commencent avec lui.");
  // The totals restart below the 2400 frames seen before. This sample has to be a new base: a
  // difference from the old totals would be negative. Only the next one gives a rate, hence a
  // history of one entry.
  history.add(at(41.5, 5, 100));
  history.add(at(42, 35, 1500100));
  // The temporary view lives to the end of this statement, long enough for the pointer into it.
  EXPECT_EQ(figure(history.view(en), 0, "Frame rate")->history.size(), 1u);
}

TEST(StatisticsHistory, ALinePerFriend) {
  StatisticsHistory history;
  StatisticsSample s = at(0, 0, 0);
  // Viewers, kbit/s, fps and parity, in the order the title and the first line show them. One
  // sample is enough, as none of these is a rate.
  s.friends = LinkPlan{2, 15000, 30, 10, 0};
  s.friendNames = {"Ana", "Bo"};
  history.add(s);
  const auto v = history.view(Texts(false));
  ASSERT_EQ(v.sections.size(), 2u);
  EXPECT_EQ(v.sections[1].title, "Friends watching: 2");
  EXPECT_EQ(v.sections[1].lines,
            (std::vector<std::string>{"Shared picture: 15.0 Mbit/s, 30 fps, parity 10 %",
                                      "Watching: Ana", "Watching: Bo"}));
}

using StatisticsWindow = AppFixture;

TEST_F(StatisticsWindow, LooksTwiceASecondWhileOpenAndNeverWhileClosed) {
  ASSERT_TRUE(launch());
  ASSERT_TRUE(sim_.status.choose("Statistics…"));
  EXPECT_TRUE(sim_.statistics.open);
  EXPECT_EQ(sim_.statistics.view.title, "Mirethal Raze statistics");
  EXPECT_EQ(sim_.statistics.view.note, "No headset is connected: the figures start when one is.");
  event(LINK_EVENT_CONNECTED, 0, 0, "");
  // Counted after the connection, so that the difference on closing is the window's timer alone.
  const size_t timers = sim_.loop.timerCount();
  sim_.loop.advance(1.0);
  // Two ticks in one second; the first showing is not counted as an update.
  EXPECT_EQ(sim_.statistics.updates, 2);
  ASSERT_EQ(sim_.statistics.view.sections.size(), 1u);
  EXPECT_EQ(sim_.statistics.view.sections[0].title, "Screen 1");

  sim_.statistics.close();
  EXPECT_EQ(sim_.loop.timerCount(), timers - 1);  // its own timer, gone
  // Ten ticks' worth of time: the count below must not move.
  sim_.loop.advance(5.0);
  EXPECT_EQ(sim_.statistics.updates, 2);

  // Chosen again: open again, one window.
  ASSERT_TRUE(sim_.status.choose("Statistics…"));
  EXPECT_EQ(sim_.statistics.shows, 2);
}

}  // namespace
}  // namespace raze::app::test
