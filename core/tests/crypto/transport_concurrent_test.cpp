// Many senders seal on one Transport at once, as the video, sound and cursor senders do.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "crypto/transport.h"

namespace raze {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(TransportConcurrency, ParallelSealsTakeDistinctNoncesAndAllOpen) {
  TransportKeys keys;
  keys.send.fill(0x5a);
  keys.receive.fill(0xa5);
  Transport host(keys);
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;

  struct Sent {
    uint64_t nonce;
    Bytes wire;
    uint8_t tag;
  };
  std::vector<std::vector<Sent>> sent(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&host, &sent, t] {
      const Bytes plain(100 + t, static_cast<uint8_t>(t));
      for (int i = 0; i < kPerThread; ++i) {
        Bytes wire;
        const uint64_t nonce = host.seal(plain, wire);
        sent[t].push_back({nonce, std::move(wire), static_cast<uint8_t>(t)});
      }
    });
  }
  for (auto& th : threads) th.join();

  std::vector<Sent> all;
  for (auto& s : sent) std::move(s.begin(), s.end(), std::back_inserter(all));
  std::sort(all.begin(), all.end(), [](const Sent& a, const Sent& b) { return a.nonce < b.nonce; });
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
  for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i].nonce, i);  // distinct, no gaps

  Transport headset(keys.swapped());
  Bytes plain;
  for (const Sent& s : all) {
    ASSERT_TRUE(headset.open(s.nonce, s.wire, plain)) << s.nonce;
    ASSERT_EQ(plain, Bytes(100 + s.tag, s.tag));
  }
}

}  // namespace
}  // namespace raze
