// The rate a headset's stream is given while other local addresses flood the engine's port:
// the engine's own receive load is not the path's, so the chosen rate must not fall for it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include "link_host.h"
#include "paired_engine.h"
#include "peer/udp_peer.h"
#include "session.h"

namespace raze::sim {
namespace {

using namespace std::chrono_literals;

constexpr int kFlooders = 8;      // sources 127.0.0.2 .. 127.0.0.9
constexpr int kFloodThreads = 8;  // one per source: enough to fill the socket

uint32_t chosen_rate(LinkHost* h) {
  LinkRate r{};
  link_rate(h, 0, &r);
  return r.kbps;
}

TEST(RateUnderFlood, ManyLocalSourcesFloodingThePortDoNotLowerTheRate) {
  const Keypair keys = Keypair::generate();
  test::Engine engine(test::paired_line(keys, "Sim"));
  ASSERT_TRUE(engine.ok());
  LinkHost* h = engine.h();
  peer::Headset hs = engine.headset(keys);

  std::atomic<bool> done{false}, flooding{false};
  ConnectOptions o;
  o.hello = hello_record("kbps=20000;fps=60;fec=10;adapt=1;audio=0");
  o.duration = 12 * kSeconds;
  o.stop = [&] { return done.load(); };
  auto session =
      std::async(std::launch::async, [&] { return run_session(hs, engine.host_key(), o); });
  ASSERT_EQ(engine.next_of(LINK_EVENT_CONNECTED, 3000).kind, LINK_EVENT_CONNECTED);

  // The application: reads events (frame reports reach the controller so), and sends frames
  // of the size the chosen rate asks for, 60 a second.
  std::thread events([&] {
    LinkEvent ev{};
    while (!done) link_next_event(h, 20, &ev);
  });
  std::vector<uint32_t> calm, flooded;  // the rate chosen at each frame
  std::thread sender([&] {
    std::vector<uint8_t> data;
    for (uint32_t n = 0; !done; ++n) {
      const uint32_t kbps = chosen_rate(h);
      (flooding ? flooded : calm).push_back(kbps);
      data.assign(std::max<std::size_t>(kbps * 1000 / 8 / 60, 200), 0x5A);
      link_send_frame(h, 0, n, n % 120 == 0 ? 1 : 0, link_now_us(), data.data(), data.size());
      std::this_thread::sleep_for(16ms);
    }
  });

  std::this_thread::sleep_for(3s);
  // Junk from many local addresses, as fast as a few threads can send it.
  std::vector<std::unique_ptr<peer::UdpPeer>> sources;
  for (int i = 0; i < kFlooders; ++i) {
    sources.push_back(std::make_unique<peer::UdpPeer>("127.0.0." + std::to_string(2 + i)));
  }
  std::atomic<uint64_t> junk{0};
  std::vector<std::thread> flooders;
  flooding = true;
  for (int t = 0; t < kFloodThreads; ++t) {
    flooders.emplace_back([&, t] {
      std::mt19937 rng(static_cast<uint32_t>(t));
      std::vector<uint8_t> d(40);
      uint64_t n = 0;
      while (!done) {
        for (auto& b : d) b = static_cast<uint8_t>(rng());
        d[0] = 16;  // a session datagram naming no session
        for (int i = t; i < kFlooders; i += kFloodThreads, ++n) sources[i]->send(d, engine.v4());
      }
      junk += n;
    });
  }
  std::this_thread::sleep_for(4s);
  done = true;
  for (auto& f : flooders) f.join();
  sender.join();
  events.join();
  auto summary = session.get();
  ASSERT_TRUE(summary) << summary.error().what;

  ASSERT_FALSE(calm.empty());
  ASSERT_FALSE(flooded.empty());
  const uint32_t before = calm.back();
  const uint32_t lowest = *std::min_element(flooded.begin(), flooded.end());
  std::printf(
      "rate %u kbit/s before the flood, lowest %u and last %u during %llu junk datagrams (%.0f/s); "
      "%llu frames complete, %llu lost\n",
      before, lowest, flooded.back(), static_cast<unsigned long long>(junk.load()),
      static_cast<double>(junk.load()) / 4,
      static_cast<unsigned long long>(summary->frames_complete),
      static_cast<unsigned long long>(summary->frames_lost));
  EXPECT_GE(lowest, before * 9 / 10);
}

}  // namespace
}  // namespace raze::sim
