// The rate controller behind link_rate, fed by sends, frame reports and loss reports.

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
  // Runs `f` on stream `s`'s controller under the slot mutex.
  template <class F>
  void with_controller(std::size_t s, F&& f) {
    std::lock_guard lock(h_->streams_mutex);
    ASSERT_TRUE(h_->streams[s]);
    ASSERT_TRUE(h_->streams[s]->rate);
    f(*h_->streams[s]->rate);
  }
  // A frame report as the headset sends it: completion time, first arrival, whole flag.
  void report(uint32_t frame, Micros complete, Micros first, bool whole) {
    MessageWriter w;
    w.u8(wire::kFrameReport).u8(0).u32(frame).u64(complete).u64(first).u8(whole ? 1 : 0);
    hs_.send(w.out());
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
  report(7, now, now - 200, true);
  report(8, now, now - 200, false);
  pump(300);  // frame reports make no record
  EXPECT_EQ(link_frame_whole(h_, 0, 7), 1);
  EXPECT_EQ(link_frame_whole(h_, 0, 8), 0);  // reported, but not whole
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
  h_->host->emit(event::KeyFrameRequest{0, true});
  h_->host->emit(event::KeyFrameRequest{1, false});
  h_->host->emit(event::KeyFrameRequest{5, false});  // no such stream: nobody's loss
  LinkEvent ev{};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(link_next_event(h_, 1000, &ev), 1);
    EXPECT_EQ(ev.kind, LINK_EVENT_KEY_FRAME_REQUEST);
  }
  with_controller(0, [](RateCtl& c) { EXPECT_EQ(c.loss_total(), 0u); });
  with_controller(1, [](RateCtl& c) { EXPECT_EQ(c.loss_total(), 1u); });
  EXPECT_EQ(rate(1).fec, 30u);  // a fresh loss raises the parity
}

TEST_F(RateWiring, The257thWholeFramePushesOutTheFirst) {
  start("fec=15");
  for (uint32_t f = 1; f <= 257; ++f) h_->host->emit(event::FrameReport{0, f, 0, 0, true});
  pump();
  EXPECT_EQ(link_frame_whole(h_, 0, 1), 0);
  EXPECT_EQ(link_frame_whole(h_, 0, 2), 1);
  EXPECT_EQ(link_frame_whole(h_, 0, 257), 1);
}

}  // namespace
}  // namespace raze::test
