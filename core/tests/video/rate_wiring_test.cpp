// The rate controller behind link_rate, fed by sends, frame reports and loss reports.

#include <chrono>
#include <thread>

#include "proto/wire.h"
#include "video_engine.h"

namespace raze::test {
namespace {

class RateWiring : public VideoEngine {
 protected:
  LinkRate rate(int32_t stream) {
    LinkRate r;
    std::memset(&r, 0x5A, sizeof r);
    link_rate(h_, stream, &r);
    return r;
  }
  // Runs `f` on stream `s`'s controller under the streams' mutex.
  template <class F>
  void with_controller(std::size_t s, F&& f) {
    h_->host->streams().with_shown(s, [&](StreamState* st) {
      ASSERT_TRUE(st);
      ASSERT_TRUE(st->rate);
      f(*st->rate);
    });
  }
  // A frame report as the headset sends it: completion time, first arrival, whole flag.
  void report(uint32_t frame, Micros complete, Micros first, bool whole, uint8_t stream = 0) {
    MessageWriter w;
    w.u8(wire::kFrameReport).u8(stream).u32(frame).u64(complete).u64(first).u8(whole ? 1 : 0);
    hs_.send(w.out());
  }
  void key_frame_request(uint8_t stream, bool full) {
    MessageWriter w;
    w.u8(wire::kKeyFrameRequest).u8(stream).u8(full ? 1 : 0);
    hs_.send(w.out());
  }
  // Waits, without reading events, until `done` holds; false after about 2 s.
  template <class F>
  bool eventually(F&& done) {
    for (int i = 0; i < 200; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

TEST_F(RateWiring, WithoutAdaptTheRequestedSettingsComeBack) {
  start("fps=50;fec=20;extra=0");
  const LinkRate r = rate(0);
  EXPECT_EQ(r.kbps, 0u);
  EXPECT_EQ(r.fps, 50u);
  EXPECT_EQ(r.fec, 20u);
  EXPECT_EQ(r.changed, 0u);
  for (const int32_t bad : {-1, 2, 4}) {  // stream 2 has no slot
    const LinkRate z = rate(bad);
    EXPECT_EQ(z.kbps + z.fps + z.fec + z.changed, 0u) << bad;
  }
  link_rate(h_, 0, nullptr);  // does nothing
}

TEST_F(RateWiring, AdaptStartsTheControllerAndTicksItOnEachPoll) {
  start("adapt=1;kbps=30000;fps=60;fec=15");
  with_controller(0, [](RateCtl& c) {
    EXPECT_EQ(c.rate(), 8000);
    EXPECT_EQ(c.ceiling(), 30000);
  });
  const LinkRate first = rate(0);
  EXPECT_EQ(first.kbps, 8000u);  // growth goes by the time between ticks: none yet
  EXPECT_EQ(first.fps, 60u);
  EXPECT_EQ(first.fec, 10u);  // the first tick chooses calm parity
  EXPECT_EQ(first.changed, 1u);
  EXPECT_EQ(rate(0).changed, 0u);  // a poll right after grows by less than a kbit/s
}

TEST_F(RateWiring, ReportsReachTheControllerAndTheWholeFrameQueue) {
  start("adapt=1;kbps=30000");
  const Bytes data = frame_bytes(3000, 1);
  ASSERT_GT(link_send_frame(h_, 0, 7, 0, 0, data.data(), data.size()), 0u);
  const Micros now = link_now_us();
  report(8, now, now - 200, false);
  report(7, now, now - 200, true);
  // Nobody reads events from here on: the receive loop feeds the stream itself.
  ASSERT_TRUE(eventually([&] { return link_frame_whole(h_, 0, 7) == 1; }));
  EXPECT_EQ(link_frame_whole(h_, 0, 8), 0);  // reported (first), but not whole
  EXPECT_EQ(link_frame_whole(h_, 1, 7), 0);
  EXPECT_EQ(link_frame_whole(h_, -1, 7), 0);
  EXPECT_EQ(link_frame_whole(nullptr, 0, 7), 0);
  // Frame 7 was recorded as sent, so its report matched; frame 8 was never sent.
  with_controller(0, [](RateCtl& c) {
    EXPECT_EQ(c.complete_count(), 1u);
    EXPECT_EQ(c.early_count(), 1u);
  });
}

TEST_F(RateWiring, OnlyRequestsThatAreNotFullCountAsLoss) {
  start("adapt=1;kbps=30000;extra=0");
  key_frame_request(0, true);
  key_frame_request(1, false);
  key_frame_request(5, false);  // no such stream: nobody's loss
  LinkEvent ev{};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(link_next_event(h_, 1000, &ev), 1);
    EXPECT_EQ(ev.kind, LINK_EVENT_KEY_FRAME_REQUEST);
  }
  with_controller(0, [](RateCtl& c) { EXPECT_EQ(c.loss_total(), 0u); });
  with_controller(1, [](RateCtl& c) { EXPECT_EQ(c.loss_total(), 1u); });
  EXPECT_EQ(rate(1).fec, 30u);  // a fresh loss raises the parity
}

TEST_F(RateWiring, TheLossIsCountedBeforeItsEventIsRead) {
  start("adapt=1;kbps=30000");
  key_frame_request(0, false);
  LinkEvent ev{};
  ASSERT_EQ(link_next_event(h_, 1000, &ev), 1);
  ASSERT_EQ(ev.kind, LINK_EVENT_KEY_FRAME_REQUEST);
  with_controller(0, [](RateCtl& c) { EXPECT_EQ(c.loss_total(), 1u); });
}

TEST_F(RateWiring, The257thWholeFramePushesOutTheFirst) {
  start("fec=15");
  for (uint32_t f = 1; f <= 257; ++f) report(f, 0, 0, true);
  EXPECT_TRUE(eventually([&] { return link_frame_whole(h_, 0, 257) == 1; }));
  EXPECT_EQ(link_frame_whole(h_, 0, 1), 0);
  EXPECT_EQ(link_frame_whole(h_, 0, 2), 1);
}

TEST_F(RateWiring, StreamsChangeOnlyAsTheApplicationReadsEvents) {
  start("fps=50;extra=0");
  // The headset connects again with other settings; until its events are read, the calls
  // still see the first session's streams.
  const auto identity = hs_.identify(1);
  ASSERT_TRUE(identity);
  ASSERT_TRUE(hs_.connect(0x5EEF, identity->key, "fps=30"));
  EXPECT_EQ(rate(0).fps, 50u);
  EXPECT_EQ(rate(1).fps, 50u);
  take_connected();
  EXPECT_EQ(rate(0).fps, 30u);
  EXPECT_EQ(rate(1).fps, 0u);  // one stream now
}

}  // namespace
}  // namespace raze::test
