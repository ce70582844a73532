// Frames from link_send_frame to a loopback headset: every shard arrives, in order, with the
// header the headset needs, and the headset rebuilds each frame byte for byte from what is
// left after losses up to the parity count, whichever way the datagrams leave the socket.

#include <algorithm>
#include <cstring>

#include "host/udp_socket.h"
#include "video_engine.h"

namespace raze::test {
namespace {

constexpr std::size_t kSealOverhead = 13 + 16;  // session header and tag

struct ModeGuard {
  explicit ModeGuard(SendMode mode) { set_send_mode(mode); }
  ~ModeGuard() { set_send_mode(SendMode::Gso); }
};

struct Sent {
  uint32_t number;
  Bytes data;
  uint64_t bytes = 0;
};

// The plaintexts without the two engine time stamps, which differ from run to run.
std::vector<Bytes> without_times(std::vector<Bytes> plaintexts) {
  for (Bytes& p : plaintexts) std::fill(p.begin() + 28, p.begin() + 44, uint8_t{0});
  return plaintexts;
}

class FrameSend : public VideoEngine {
 protected:
  // Sends the frames and checks what the headset got; returns the plaintexts in arrival order.
  std::vector<Bytes> send_and_check(std::vector<Sent>& frames) {
    for (Sent& f : frames) {
      static const uint8_t none = 0;
      const uint8_t* data = f.data.empty() ? &none : f.data.data();
      f.bytes = link_send_frame(h_, 0, f.number, 5, 1000 + f.number, data, f.data.size());
    }
    const std::vector<Bytes> got = received();
    const auto frames_got = by_frame(got);
    EXPECT_EQ(frames_got.size(), frames.size());

    for (const Sent& f : frames) {
      SCOPED_TRACE("frame of " + std::to_string(f.data.size()) + " bytes");
      const auto it = frames_got.find(f.number);
      if (it == frames_got.end()) {
        ADD_FAILURE() << "frame missing";
        continue;
      }
      const auto& shards = it->second;
      uint64_t wire_bytes = 0;
      std::size_t expect_block = 0, expect_shard = 0;
      for (const auto& s : shards) {
        wire_bytes += VideoShard::kHeaderSize + s.bytes.size() + kSealOverhead;
        EXPECT_EQ(s.header.stream, 0);
        EXPECT_EQ(s.header.flags, 1);  // key 5: low two bits
        EXPECT_EQ(s.header.capture_us, 1000u + f.number);
        EXPECT_EQ(s.header.frame_length, f.data.size());
        EXPECT_LE(s.header.submit_us, s.header.ready_us);
        EXPECT_EQ(s.header.ready_us, shards.front().header.ready_us);
        // Every shard, in block order then shard order.
        EXPECT_EQ(s.header.block_index, expect_block);
        EXPECT_EQ(s.header.shard_index, expect_shard);
        if (++expect_shard == std::size_t{s.header.data} + s.header.parity) {
          expect_shard = 0;
          ++expect_block;
        }
      }
      EXPECT_EQ(expect_block, shards.front().header.block_count);
      EXPECT_EQ(f.bytes, wire_bytes);  // the count the rate controller is given

      const std::size_t parity = shards.front().header.parity;
      EXPECT_EQ(reassemble(shards, 0), f.data);
      EXPECT_EQ(reassemble(shards, parity), f.data) << "losing the parity count";
      EXPECT_FALSE(reassemble(shards, parity + 1)) << "one loss too many";
    }
    return got;
  }

  static std::vector<Sent> sizes() {
    return {
        {1, frame_bytes(1, 1)}, {2, frame_bytes(3000, 2)}, {3, frame_bytes(300000, 3)}, {5, {}}};
  }
};

TEST_F(FrameSend, FramesArriveWholeAndSurviveLossesInEveryMode) {
  start("fec=15");
  std::vector<Bytes> first;
  for (const SendMode mode : {SendMode::Gso, SendMode::Mmsg, SendMode::Single}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const ModeGuard guard(mode);
    auto frames = sizes();
    const auto got = without_times(send_and_check(frames));
    // The same datagrams in the same order, whichever way they left.
    if (first.empty()) {
      first = got;
    } else {
      EXPECT_EQ(got, first);
    }
  }
  ASSERT_FALSE(first.empty());

  // Geometry as the headset sees it: 3000 bytes are 3 shards of 1000 and one parity shard;
  // 300,000 bytes at 15 % are 2 blocks of 131 shards of 1146 bytes and 20 parity shards.
  const auto frames = by_frame(first);
  const auto& small = frames.at(2).front();
  EXPECT_EQ(small.header.data, 3);
  EXPECT_EQ(small.header.parity, 1);
  EXPECT_EQ(small.bytes.size(), 1000u);
  const auto& big = frames.at(3).back();
  EXPECT_EQ(big.header.block_count, 2);
  EXPECT_EQ(big.header.data, 131);
  EXPECT_EQ(big.header.parity, 20);
  EXPECT_EQ(big.bytes.size(), 1146u);
  EXPECT_EQ(frames.at(3).size(), 302u);
  // An empty frame is one zero byte and its parity.
  EXPECT_EQ(frames.at(5).size(), 2u);
  EXPECT_EQ(frames.at(5).front().bytes, Bytes{0});
}

TEST_F(FrameSend, PacedFramesArriveWhole) {
  // With a controller, frames 1-3 are paced (here at 2.5 x 8000 kbit/s or the half-interval
  // rate, whichever is higher) and frame 4 is a burst; both reach the headset intact.
  start("adapt=1;kbps=30000;fec=15");
  std::vector<Sent> frames = {
      {1, frame_bytes(300000, 7)}, {3, frame_bytes(20000, 8)}, {4, frame_bytes(60000, 9)}};
  send_and_check(frames);
}

TEST_F(FrameSend, NothingLeavesWithoutSessionOrWithBadArguments) {
  start("", false);
  // Stream slots from a hello, but no headset session: the engine finds nobody to send to.
  const auto streams = make_stream_set(HeadsetHello::read("fec=15"));
  h_->host->streams().feed(streams);
  h_->host->emit(event::Connected{"fec=15", "k", {}, streams});
  pump();
  const Bytes data = frame_bytes(3000, 1);
  EXPECT_EQ(link_send_frame(h_, 0, 1, 0, 0, data.data(), data.size()), 0u);
  EXPECT_EQ(h_->host->send_frame({0, 1, 0, 0, 0, 0, data, 15}), 0u);
  EXPECT_TRUE(hs_.socket().drain(100).empty());
}

TEST_F(FrameSend, BadStreamOrNullDataSendNothing) {
  start("fec=15;extra=0");  // streams 0 and 1
  const Bytes data = frame_bytes(3000, 1);
  EXPECT_EQ(link_send_frame(nullptr, 0, 1, 0, 0, data.data(), data.size()), 0u);
  EXPECT_EQ(link_send_frame(h_, 4, 1, 0, 0, data.data(), data.size()), 0u);
  EXPECT_EQ(link_send_frame(h_, 2, 1, 0, 0, data.data(), data.size()), 0u);  // empty slot
  EXPECT_EQ(link_send_frame(h_, 0, 1, 0, 0, nullptr, 10), 0u);
  EXPECT_TRUE(received(100).empty());
  EXPECT_GT(link_send_frame(h_, 1, 1, 0, 0, data.data(), data.size()), 0u);
  const auto got = by_frame(received());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got.begin()->second.front().header.stream, 1);
}

}  // namespace
}  // namespace raze::test
