// A session that replaces another gets none of the old stream's frames: the application stops
// the old stream only after it has read of the change, and meanwhile that stream's frames,
// numbered on, would reach the new headset and make it drop the new stream's frames as late.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include "engine.h"
#include "fec/video_shard.h"
#include "proto/wire.h"

namespace raze::e2e {
namespace {

using peer::Headset;
using std::chrono::milliseconds;

constexpr uint8_t kOld = 0xA0, kNew = 0xB0;  // first byte of each stream's frames

// Frames of one stream from a thread of its own, numbered from 1 with a key frame first and
// every 30th, until stopped (bounded).
class Stream {
 public:
  Stream(LinkHost* h, uint8_t marker)
      : thread_([this, h, marker] {
          std::vector<uint8_t> data(300, marker);
          for (uint32_t n = 1; n <= 5000 && !stop_; ++n) {
            link_send_frame(h, 0, n, n % 30 == 1 ? 1 : 0, link_now_us(), data.data(), data.size());
            std::this_thread::sleep_for(milliseconds(2));
          }
        }) {}
  ~Stream() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Seen {
  std::optional<VideoShard> first;
  int old_frames = 0, new_frames = 0;
};

// The first data shards of the frames the headset receives until `quiet_ms` pass.
Seen watch(Headset& hs, int quiet_ms) {
  Seen seen;
  for (int i = 0; i < 100000; ++i) {
    const auto m = hs.recv(quiet_ms);
    if (!m) break;
    std::span<const uint8_t> bytes;
    const auto s = VideoShard::read(*m, &bytes);
    if (!s || s->shard_index != 0 || s->block_index != 0 || bytes.empty()) continue;
    if (!seen.first) seen.first = s;
    (bytes[0] == kOld ? seen.old_frames : seen.new_frames)++;
  }
  return seen;
}

struct Case {
  const char* name;
  bool same_headset;  // a reconnection of the same headset, else another headset
};

class Replacement : public ::testing::TestWithParam<Case> {};

TEST_P(Replacement, NewSessionGetsOnlyTheNewStreamFromAKeyFrame) {
  const Keypair a = Keypair::generate(), b = Keypair::generate();
  Engine e(paired_line(a, "First") + paired_line(b, "Second"));
  ASSERT_TRUE(e.ok());
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    Headset first = e.headset(a);
    ASSERT_TRUE(e.connect(first, 0x100 + round, "fps=60"));
    auto old_stream = std::make_unique<Stream>(e.h(), kOld);
    std::this_thread::sleep_for(milliseconds(100 + 20 * round));

    // The other headset (or this one again, from a new port) takes over while the old stream
    // runs; as the application does, the new stream starts once Connected is read and the old
    // one stops a little later.
    Headset next = e.headset(GetParam().same_headset ? a : b);
    ASSERT_TRUE(next.connect(0x200 + round, e.host_key(), "fps=60"));
    ASSERT_EQ(e.next_of(LINK_EVENT_CONNECTED).kind, LINK_EVENT_CONNECTED);
    Stream new_stream(e.h(), kNew);
    std::this_thread::sleep_for(milliseconds(60));
    old_stream.reset();
    std::this_thread::sleep_for(milliseconds(100));
    new_stream.stop();

    const Seen seen = watch(next, 150);
    std::printf("%s, round %d: new session got %d old-stream frames, %d new; first frame %u%s\n",
                GetParam().name, round, seen.old_frames, seen.new_frames,
                seen.first ? seen.first->frame : 0,
                seen.first && (seen.first->flags & 1) ? " (key)" : "");
    EXPECT_EQ(seen.old_frames, 0);
    EXPECT_GT(seen.new_frames, 20);
    ASSERT_TRUE(seen.first);
    EXPECT_EQ(seen.first->frame, 1u);
    EXPECT_EQ(seen.first->flags & 1, 1);
    link_disconnect(e.h());
    e.next_of(LINK_EVENT_DISCONNECTED, 500);
  }
}

INSTANTIATE_TEST_SUITE_P(Takeovers, Replacement,
                         ::testing::Values(Case{"another_headset", false},
                                           Case{"reconnection", true}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace raze::e2e
