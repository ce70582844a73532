// A paired headset connects and streams while another local address floods the engine's port
// as fast as one thread can send. Plain datagrams and hellos are limited per source address,
// so the neighbour's junk spends only its own tokens; when every sender shared one bucket, the
// headset got no handshake reply for as long as the junk lasted.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "engine.h"
#include "fec/video_shard.h"
#include "proto/wire.h"
#include "peer/udp_peer.h"

namespace raze::e2e {
namespace {

constexpr auto kHeadsetStartsAfter = milliseconds(300);  // the flood is in full swing by then
constexpr auto kConnectWithin = milliseconds(3000);
constexpr auto kHelloEvery = milliseconds(100);
constexpr int kFrames = 30;
constexpr std::size_t kFrameBytes = 20000;
constexpr uint64_t kMaxJunk = 20'000'000;  // bounds the flooder's loop whatever the machine

enum class Junk { Random, Hello, Identity, Commit, Sealed };

struct Case {
  const char* name;
  Junk kind;
};

// One datagram of the given kind, with random contents where the kind leaves them free.
std::vector<uint8_t> junk(Junk kind, std::mt19937_64& rng) {
  MessageWriter w;
  auto random_bytes = [&](std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) w.u8(static_cast<uint8_t>(rng()));
  };
  switch (kind) {
    case Junk::Random:
      random_bytes(1 + rng() % 600);
      break;
    case Junk::Hello:
      w.u8(wire::kHello).u8(wire::kVersion).u32(static_cast<uint32_t>(rng()));
      random_bytes(96);
      break;
    case Junk::Identity:
      w.u8(wire::kIdentityRequest).u8(wire::kVersion).u32(static_cast<uint32_t>(rng()));
      break;
    case Junk::Commit:
      w.u8(wire::kPairCommit).u8(wire::kVersion).u32(static_cast<uint32_t>(rng()));
      random_bytes(32);
      break;
    case Junk::Sealed:
      w.u8(wire::kSession).u32(static_cast<uint32_t>(rng())).u64(rng());
      random_bytes(16 + rng() % 300);
      break;
  }
  return w.take();
}

struct Figures {
  uint64_t junk = 0;
  double junk_seconds = 0;
  bool connected = false;
  double connect_ms = 0;
  int hellos = 0;
  int frames_whole = 0;
};

// Shards of each frame as they arrive; a frame is whole when every block has its data count.
class Frames {
 public:
  void add(const VideoShard& s) {
    auto& blocks = frames_[s.frame];
    auto& [have, need] = blocks[s.block_index];
    ++have;
    need = s.data;
    block_counts_[s.frame] = s.block_count;
  }
  int whole() const {
    int n = 0;
    for (const auto& [frame, blocks] : frames_) {
      bool all = blocks.size() == block_counts_.at(frame);
      for (const auto& [index, counts] : blocks) all = all && counts.first >= counts.second;
      n += all;
    }
    return n;
  }

 private:
  std::map<uint32_t, std::map<uint8_t, std::pair<int, int>>> frames_;
  std::map<uint32_t, std::size_t> block_counts_;
};

Figures run(Junk kind) {
  Figures f;
  const Keypair keys = Keypair::generate();
  Engine e(paired_line(keys, "Quest"));
  if (!e.ok()) return f;
  Headset hs = e.headset(keys, "127.0.0.1");

  std::atomic<bool> stop{false};
  std::thread flooder([&] {
    UdpPeer neighbour("127.0.0.2");
    std::mt19937_64 rng(static_cast<uint64_t>(kind) + 1);
    const Address target = e.v4();
    const auto start = Clock::now();
    while (!stop && f.junk < kMaxJunk) {
      neighbour.send(junk(kind, rng), target);
      ++f.junk;
    }
    f.junk_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  });

  std::this_thread::sleep_for(kHeadsetStartsAfter);
  const auto asked = Clock::now();
  for (uint32_t id = 0x0BAD0001; !f.connected && Clock::now() - asked < kConnectWithin; ++id) {
    hs.socket().send(hs.hello(id, e.host_key(), "fps=60"), hs.host());
    ++f.hellos;
    const auto reply = hs.socket().recv(static_cast<int>(kHelloEvery.count()));
    if (!reply || !hs.finish(*reply)) continue;
    hs.send(ping(1));
    for (int i = 0; i < 20 && !f.connected; ++i) {
      const auto m = hs.recv(static_cast<int>(kHelloEvery.count()));
      if (!m) break;
      f.connected = !m->empty() && (*m)[0] == wire::kPingReply;
    }
  }
  f.connect_ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();

  // The library sets up its stream state when it hands out the Connected event. Random junk
  // may have drawn an other-version event first.
  if (f.connected) {
    LinkEvent ev = e.next();
    for (int i = 0; i < 8 && ev.kind != 0 && ev.kind != LINK_EVENT_CONNECTED; ++i) ev = e.next();
    f.connected = ev.kind == LINK_EVENT_CONNECTED;
  }
  if (f.connected) {
    Frames frames;
    std::atomic<bool> sent_all{false};
    std::thread receiver([&] {
      int quiet = 0;
      while (quiet < 5) {
        const auto m = hs.recv(100);
        if (!m) {
          quiet += sent_all ? 1 : 0;
          continue;
        }
        quiet = 0;
        if (!m->empty() && (*m)[0] == wire::kVideoShard) {
          if (const auto s = VideoShard::read(*m, nullptr)) frames.add(*s);
        }
      }
    });
    std::vector<uint8_t> data(kFrameBytes, 0x5A);
    auto due = Clock::now();
    for (int n = 0; n < kFrames; ++n) {
      link_send_frame(e.h(), 0, static_cast<uint32_t>(n), n == 0 ? 1 : 0, link_now_us(),
                      data.data(), data.size());
      due += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(due);
    }
    sent_all = true;
    receiver.join();
    f.frames_whole = frames.whole();
  }
  stop = true;
  flooder.join();
  return f;
}

class NeighbourFlood : public ::testing::TestWithParam<Case> {};

TEST_P(NeighbourFlood, PairedHeadsetConnectsAndStreams) {
  const Figures f = run(GetParam().kind);
  std::printf(
      "%s junk from 127.0.0.2: %.0f/s (%llu in %.2f s); headset connected: %s after %.0f ms "
      "(%d hellos); frames whole %d/%d\n",
      GetParam().name, static_cast<double>(f.junk) / std::max(f.junk_seconds, 1e-3),
      static_cast<unsigned long long>(f.junk), f.junk_seconds, f.connected ? "yes" : "no",
      f.connect_ms, f.hellos, f.frames_whole, kFrames);
  EXPECT_TRUE(f.connected);
  EXPECT_EQ(f.frames_whole, kFrames);
}

INSTANTIATE_TEST_SUITE_P(Kinds, NeighbourFlood,
                         ::testing::Values(Case{"random", Junk::Random}, Case{"hello", Junk::Hello},
                                           Case{"identity", Junk::Identity},
                                           Case{"commit", Junk::Commit},
                                           Case{"sealed", Junk::Sealed}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace raze::e2e
