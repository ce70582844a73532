// Many forged local source addresses at a modest rate each, as one ordinary machine on the
// network can send: the host's shared allowances must not be spent by them. A paired headset
// still connects, and a headset arriving after the bucket table was flooded is still answered.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine.h"
#include "peer/udp_peer.h"
#include "proto/wire.h"

namespace raze::e2e {
namespace {

// "127.1.x.y" for source n: loopback, never the headsets' 127.0.0.x.
std::string forged_ip(int n) {
  return "127.1." + std::to_string(n / 250) + "." + std::to_string(1 + n % 250);
}

// Sends `make(rng)` from each of `sources` addresses once per `every`, spread over it, on a
// thread of its own,
// until stopped (bounded by `max_rounds`). With `keep_sockets` each source keeps one socket;
// otherwise each datagram gets a fresh one (thousands of sources).
class Flooder {
 public:
  using Make = std::vector<uint8_t> (*)(std::mt19937_64&);
  Flooder(const Address& target, int sources, milliseconds every, Make make, bool keep_sockets,
          int max_rounds = 400)
      : thread_([=, this] {
          std::vector<std::unique_ptr<UdpPeer>> socks;
          if (keep_sockets) {
            for (int i = 0; i < sources; ++i)
              socks.push_back(std::make_unique<UdpPeer>(forged_ip(i)));
          }
          std::mt19937_64 rng(99);
          auto due = Clock::now();
          for (int round = 0; round < max_rounds && !stop_; ++round) {
            const auto round_start = due;
            for (int n = 0; n < sources && !stop_; ++n) {
              // Shuffled (7919 is prime), so that the sources that find a table full are not
              // bunched together.
              const int i = static_cast<int>(n * 7919L % sources);
              // Spread over the round, so that the sources keep sending all the while.
              if (n % 16 == 0) std::this_thread::sleep_until(round_start + every * n / sources);
              const auto d = make(rng);
              if (keep_sockets) {
                socks[i]->send(d, target);
              } else {
                UdpPeer(forged_ip(i)).send(d, target);
              }
              ++sent_;
            }
            ++rounds_;
            due += every;
            std::this_thread::sleep_until(due);
          }
        }) {}
  ~Flooder() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  uint64_t sent() const { return sent_; }
  int rounds() const { return rounds_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> sent_{0};
  std::atomic<int> rounds_{0};
  std::thread thread_;
};

std::vector<uint8_t> junk_hello(std::mt19937_64& rng) {
  MessageWriter w;
  w.u8(wire::kHello).u8(wire::kVersion).u32(static_cast<uint32_t>(rng()));
  for (int i = 0; i < 96; ++i) w.u8(static_cast<uint8_t>(rng()));
  return w.take();
}

std::vector<uint8_t> identity_request(std::mt19937_64& rng) {
  MessageWriter w;
  w.u8(wire::kIdentityRequest).u8(wire::kVersion).u32(static_cast<uint32_t>(rng()));
  return w.take();
}

// Sends `count` hellos, each a new handshake, one every 50 ms; how many got a reply within
// those 50 ms, and after how many milliseconds the first did.
struct Answers {
  int replies = 0;
  double first_ms = -1;
  bool finished = false;  // the last reply completed its handshake
};
Answers hello_answers(Headset& hs, const Engine& e, uint32_t first_id, int count) {
  Answers a;
  const auto began = Clock::now();
  for (uint32_t id = first_id; id < first_id + static_cast<uint32_t>(count); ++id) {
    hs.socket().send(hs.hello(id, e.host_key(), "fps=60"), hs.host());
    const auto until = Clock::now() + milliseconds(50);
    while (Clock::now() < until) {
      const auto reply = hs.socket().recv(10);
      if (!reply || reply->size() < 6 || (*reply)[0] != wire::kHandshakeReply ||
          wire::u32(reply->data() + 2) != id) {
        continue;
      }
      ++a.replies;
      a.finished = hs.finish(*reply);
      if (a.first_ms < 0) {
        a.first_ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
      }
      break;
    }
  }
  return a;
}

struct HelloCase {
  const char* name;
  int sources;
  bool returning;  // the headset completed a handshake from its address before the flood
};

class ForgedHellos : public ::testing::TestWithParam<HelloCase> {};

// Hello-shaped junk from many addresses at 20/s each (the most each address's own buckets let
// through): the shared key-agreement ceiling must not be all the junk's.
TEST_P(ForgedHellos, PairedHeadsetConnectsWithinASecond) {
  const HelloCase c = GetParam();
  const Keypair keys = Keypair::generate();
  Engine e(paired_line(keys, "Quest"));
  ASSERT_TRUE(e.ok());
  Headset hs = e.headset(keys, "127.0.0.1");
  if (c.returning) {
    ASSERT_TRUE(e.connect(hs, 0x1000, "fps=60"));
    link_disconnect(e.h());
  }
  Flooder flood(e.v4(), c.sources, milliseconds(50), junk_hello, true);
  std::this_thread::sleep_for(milliseconds(600));  // the flood is in full swing
  constexpr int kHellos = 16;
  const Answers got = hello_answers(hs, e, 0x2000, kHellos);
  // The last reply's handshake confirms: the session opens under that flood too.
  bool confirmed = false;
  if (got.finished) {
    hs.send(ping(1));
    for (int i = 0; i < 10 && !confirmed; ++i) {
      const auto m = hs.recv(50);
      confirmed = m && !m->empty() && (*m)[0] == wire::kPingReply;
    }
  }
  flood.stop();
  std::printf(
      "%s: %d forged sources, %llu junk hellos in %d rounds; headset: %d/%d hellos answered, "
      "first after %.0f ms\n",
      c.name, c.sources, static_cast<unsigned long long>(flood.sent()), flood.rounds(), got.replies,
      kHellos, got.first_ms);
  EXPECT_EQ(got.replies, kHellos);
  EXPECT_GE(got.first_ms, 0);
  EXPECT_LT(got.first_ms, 1000);
  EXPECT_TRUE(confirmed);
}

INSTANTIATE_TEST_SUITE_P(Sources, ForgedHellos,
                         ::testing::Values(HelloCase{"new_address_40", 40, false},
                                           HelloCase{"returning_40", 40, true},
                                           HelloCase{"returning_100", 100, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// More forged sources than the bucket table holds, one datagram a second each: a headset that
// turns up afterwards gets a bucket of its own and its answers.
TEST(ForgedSources, HeadsetAfterAFloodedBucketTableIsAnswered) {
  Engine e;
  ASSERT_TRUE(e.ok());
  constexpr int kSources = 4296;
  // A socket per source, kept open.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < kSources + 256) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, kSources + 256);
    setrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur < kSources + 256) {
    GTEST_SKIP() << "this machine's hard limit allows " << files.rlim_max
                 << " open files, the flood needs " << kSources + 256;
  }
  Flooder flood(e.v4(), kSources, milliseconds(1000), identity_request, true, 4);
  for (int i = 0; i < 200 && flood.rounds() < 1; ++i) std::this_thread::sleep_for(milliseconds(10));

  // One request every 50 ms, as a headset looking for hosts asks; no resends.
  UdpPeer headset("127.0.0.1");
  std::vector<bool> answered(20);
  for (uint32_t id = 0; id < answered.size(); ++id) {
    MessageWriter w;
    w.u8(wire::kIdentityRequest).u8(wire::kVersion).u32(id);
    headset.send(w.out(), e.v4());
    const auto until = Clock::now() + milliseconds(50);
    while (Clock::now() < until) {
      const auto d = headset.recv(10);
      if (d && d->size() > 6 && (*d)[0] == wire::kIdentityReply) {
        if (const uint32_t got = wire::u32(d->data() + 2); got < answered.size())
          answered[got] = true;
      }
    }
  }
  const auto count = std::count(answered.begin(), answered.end(), true);
  flood.stop();
  std::printf("bucket table: %d forged sources, %llu datagrams; headset answered %d/20\n", kSources,
              static_cast<unsigned long long>(flood.sent()), static_cast<int>(count));
  EXPECT_EQ(count, 20);
}

}  // namespace
}  // namespace raze::e2e
