// What the C interface's calls see of the headset's streams follows the events the
// application reads, while the receive loop feeds the current session's set at once.

#include "stream/headset_streams.h"

#include <gtest/gtest.h>

namespace raze {
namespace {

std::shared_ptr<StreamSet> set_for(const char* hello) {
  return make_stream_set(HeadsetHello::read(hello));
}

event::Connected connected(const char* hello, std::shared_ptr<StreamSet> set) {
  return {.hello = hello, .key = "k", .peer = {}, .streams = std::move(set)};
}

TEST(HeadsetStreams, ReportsFeedTheCurrentSetBeforeItsEventIsRead) {
  HeadsetStreams streams;
  auto set = set_for("adapt=1;extra=0");
  streams.feed(set);
  streams.on_frame_report({.stream = 1, .frame = 9, .whole = true});
  streams.on_loss(1, 1000);
  EXPECT_FALSE(streams.rate(1, 2000));  // nothing shown yet
  EXPECT_FALSE(streams.is_whole(1, 9));

  streams.follow(HostEvent{connected("adapt=1;extra=0", set)});
  EXPECT_TRUE(streams.is_whole(1, 9));
  streams.with_shown(1, [](StreamState* st) {
    ASSERT_TRUE(st && st->rate);
    EXPECT_EQ(st->rate->loss_total(), 1u);
  });
  EXPECT_EQ(streams.rate(1, 2000)->fec, 30u);  // the loss raised the parity
}

TEST(HeadsetStreams, ShownSetChangesOnlyWithTheEventsRead) {
  HeadsetStreams streams;
  auto first = set_for("fps=30;extra=0");
  auto second = set_for("fps=50");
  streams.feed(first);
  streams.follow(HostEvent{connected("fps=30;extra=0", first)});
  // A second headset replaces the first; its events are not read yet.
  streams.feed(second);
  streams.on_frame_report({.stream = 0, .frame = 4, .whole = true});
  EXPECT_EQ(streams.rate(0, 0)->fps, 30u);
  EXPECT_TRUE(streams.rate(1, 0));
  EXPECT_FALSE(streams.is_whole(0, 4));

  streams.follow(HostEvent{event::Disconnected{"replaced"}});
  EXPECT_FALSE(streams.rate(0, 0));
  EXPECT_FALSE(streams.plan_send(0, 1, 100));
  streams.follow(HostEvent{connected("fps=50", second)});
  EXPECT_EQ(streams.rate(0, 0)->fps, 50u);
  EXPECT_FALSE(streams.rate(1, 0));  // one stream only
  EXPECT_TRUE(streams.is_whole(0, 4));
  // Other events change nothing.
  streams.follow(HostEvent{event::KeyFrameRequest{0, false}});
  EXPECT_TRUE(streams.rate(0, 0));
}

TEST(HeadsetStreams, ASessionReplacedBeforeItsEventIsReadShowsNothing) {
  HeadsetStreams streams;
  HostEvent first_connected;
  {
    auto first = set_for("fps=30");
    streams.feed(first);
    first_connected = connected("fps=30", first);
  }
  auto second = set_for("fps=50");
  streams.feed(second);  // the only hold on the first set goes
  streams.follow(first_connected);
  EXPECT_FALSE(streams.rate(0, 0));
  streams.follow(HostEvent{connected("fps=50", second)});
  EXPECT_EQ(streams.rate(0, 0)->fps, 50u);
}

TEST(HeadsetStreams, ASocketOverflowReachesTheControllerBeforeItsTick) {
  HeadsetStreams streams;
  auto set = set_for("adapt=1;extra=0");
  streams.follow(HostEvent{connected("adapt=1;extra=0", set)});
  for (std::size_t s = 0; s < 2; ++s)
    streams.on_sent(static_cast<int64_t>(s), 1, 0, 1000, 1000, true);
  // Unreported for 2 s: a loss, unless this host's socket overflowed after it was sent.
  streams.rate(0, 2 * kSeconds, 1 * kSeconds);
  streams.rate(1, 2 * kSeconds);
  streams.with_shown(0, [](StreamState* st) { EXPECT_EQ(st->rate->loss_total(), 0u); });
  streams.with_shown(1, [](StreamState* st) { EXPECT_EQ(st->rate->loss_total(), 1u); });
}

TEST(HeadsetStreams, BadStreamNumbersNameNoStream) {
  HeadsetStreams streams;
  auto set = set_for("adapt=1");
  streams.feed(set);
  streams.follow(HostEvent{connected("adapt=1", set)});
  streams.on_loss(4, 1000);                                           // past the slots: nobody's
  streams.on_frame_report({.stream = 4, .frame = 2, .whole = true});  // mod 4: stream 0
  EXPECT_TRUE(streams.is_whole(0, 2));
  streams.with_shown(0, [](StreamState* st) { EXPECT_EQ(st->rate->loss_total(), 0u); });
  for (const int64_t bad : {-1, 1, 4}) {
    EXPECT_FALSE(streams.rate(bad, 0)) << bad;
    EXPECT_FALSE(streams.is_whole(bad, 2)) << bad;
  }
}

TEST(HeadsetStreams, SoundOnlyWhenAskedFor) {
  HeadsetStreams streams;
  std::size_t messages = 0;
  const std::vector<float> tenMs(960, 0.0f);
  const auto feed = [&] {
    streams.feed_audio(tenMs, 0, [&](std::span<const uint8_t>) { ++messages; });
  };
  streams.follow(HostEvent{connected("", set_for(""))});
  feed();
  EXPECT_EQ(messages, 0u);
  streams.follow(HostEvent{connected("audio=1", set_for("audio=1"))});
  feed();
  EXPECT_EQ(messages, 1u);
  streams.follow(HostEvent{event::Disconnected{"bye"}});
  feed();
  EXPECT_EQ(messages, 1u);
}

}  // namespace
}  // namespace raze
