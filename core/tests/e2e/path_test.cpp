// Where a session's traffic goes: an authentic datagram from another address moves the stream
// only once the settled address has gone quiet, so a captured datagram replayed from elsewhere
// while the headset keeps talking cannot point the host's output at a stranger; and a headset
// that names another IP address itself gets there no more than three times what came from it
// until it shows it receives there, while a port change on its own IP is followed at once.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "engine.h"
#include "peer/udp_peer.h"
#include "proto/wire.h"

namespace raze::e2e {
namespace {

using peer::UdpPeer;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int32_t kShape = 7;
constexpr int kShapeSide = 128;

std::vector<uint8_t> shape_resend(uint32_t shape) {
  MessageWriter w;
  w.u8(wire::kShapeResend).u32(shape);
  return w.take();
}

std::size_t bytes_of(const std::vector<std::vector<uint8_t>>& ds) {
  std::size_t n = 0;
  for (const auto& d : ds) n += d.size();
  return n;
}

class PathTest : public ConnectedTest {
 protected:
  void SetUp() override {
    ConnectedTest::SetUp();
    const std::vector<uint8_t> rgba(kShapeSide * kShapeSide * 4, 0x80);
    link_set_cursor_shape(engine_.h(), kShape, kShapeSide, kShapeSide, 0, 0, rgba.data(),
                          static_cast<intptr_t>(rgba.size()));
    hs_.drain(100);
  }
  // Frames of 20 kB at 60 frames a second.
  void stream(int frames) {
    std::vector<uint8_t> data(20000, 0x11);
    for (int n = 0; n < frames; ++n) {
      link_send_frame(engine_.h(), 0, static_cast<uint32_t>(next_frame_++), 0, link_now_us(),
                      data.data(), data.size());
      std::this_thread::sleep_for(milliseconds(16));
    }
  }
  int next_frame_ = 0;
};

TEST_F(PathTest, ReplayFromAnotherAddressGetsAtMostThreeTimesItsBytes) {
  UdpPeer forger("127.0.0.2");
  std::atomic<bool> done{false};
  // The headset keeps talking from its own address all along.
  std::thread pinger([&] {
    for (int i = 0; i < 200 && !done; ++i) {
      hs_.send(ping(static_cast<uint64_t>(i)));
      std::this_thread::sleep_for(milliseconds(50));
    }
  });
  std::size_t sent = 0;
  for (const auto& request : {shape_resend(kShape), ping(0xF0F0), shape_resend(kShape)}) {
    const auto captured = hs_.seal(request);  // never sent by the headset itself
    forger.send(captured, engine_.v4());
    sent += captured.size();
    stream(10);
  }
  done = true;
  pinger.join();
  const std::size_t received = bytes_of(forger.drain(300));
  std::printf("forged source: %zu bytes sent, %zu received (%.1f x)\n", sent, received,
              static_cast<double>(received) / static_cast<double>(sent));
  EXPECT_LE(received, 3 * sent);
  // The stream stayed with the headset.
  std::size_t video = 0;
  for (const auto& m : hs_.drain(200)) video += !m.empty() && m[0] == wire::kVideoShard;
  EXPECT_GT(video, 0u);
}

TEST_F(PathTest, PortChangeOnTheSameAddressGetsTheStreamWithinOneAndAHalfSeconds) {
  UdpPeer moved("127.0.0.1");  // a NAT that rebinds the headset's mapping
  std::atomic<bool> done{false};
  std::thread streamer([&] {
    for (int i = 0; i < 600 && !done; ++i) stream(1);
  });
  const auto start = Clock::now();
  bool arrived = false;
  // From now on the headset speaks only from its new address.
  for (uint64_t i = 0; !arrived && Clock::now() - start < milliseconds(4000); ++i) {
    moved.send(hs_.seal(ping(i)), engine_.v4());
    const auto until = Clock::now() + milliseconds(50);
    while (!arrived && Clock::now() < until) {
      const auto d = moved.recv(10);
      if (!d || d->empty() || (*d)[0] != wire::kSession) continue;
      const auto m = hs_.open(*d);
      arrived = m && !m->empty() && (*m)[0] == wire::kVideoShard;
    }
  }
  const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  done = true;
  streamer.join();
  std::printf("stream at the new address after %lld ms\n", static_cast<long long>(took.count()));
  EXPECT_TRUE(arrived);
  EXPECT_LT(took, milliseconds(1500));
}

// What a headset sends from a stranger's address, once its own has gone quiet.
struct Aimed {
  const char* name;
  std::vector<uint8_t> (*message)(uint32_t n);
};

void PrintTo(const Aimed& a, std::ostream* os) { *os << a.name; }

std::vector<uint8_t> report(uint32_t frame, bool whole) {
  std::vector<uint8_t> m = {wire::kFrameReport, 0};
  MessageWriter(m).u32(frame).u64(1000 + frame).u64(2000 + frame).u8(whole ? 1 : 0);
  return m;
}

const Aimed kAimed[] = {
    {"Reports", [](uint32_t n) { return report(n, false); }},
    {"WholeReports", [](uint32_t n) { return report(n, true); }},
    {"ShapeResends", [](uint32_t) { return shape_resend(kShape); }},
};

class AimedAtAStranger : public PathTest, public testing::WithParamInterface<Aimed> {};

TEST_P(AimedAtAStranger, GetsAtMostThreeTimesWhatCameFromThere) {
  UdpPeer stranger("127.0.0.9");
  std::atomic<bool> done{false};
  std::atomic<std::size_t> received{0};
  std::thread counter([&] {
    while (!done) {
      if (const auto d = stranger.recv(20)) received += d->size();
    }
  });
  std::thread streamer([&] {
    while (!done) stream(1);
  });
  // The headset falls quiet, then speaks only from the stranger's address.
  std::this_thread::sleep_for(milliseconds(1200));
  std::size_t sent = 0;
  for (uint32_t n = 0; n < 10; ++n) {
    const auto d = hs_.seal(GetParam().message(n));
    stranger.send(d, engine_.v4());
    sent += d.size();
    std::this_thread::sleep_for(milliseconds(100));
  }
  std::this_thread::sleep_for(milliseconds(1000));
  done = true;
  streamer.join();
  counter.join();
  std::printf("%s from a stranger's address: %zu bytes sent, %zu reflected (%.1f x)\n",
              GetParam().name, sent, received.load(),
              static_cast<double>(received) / static_cast<double>(sent));
  EXPECT_LE(received, 3 * sent);
}

INSTANTIATE_TEST_SUITE_P(Messages, AimedAtAStranger, testing::ValuesIn(kAimed),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace raze::e2e
