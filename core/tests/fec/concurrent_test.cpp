#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fec/coder.h"
#include "fec/cut.h"

namespace raze::fec {
namespace {

// Senders on several threads share the coder cache; their parity must not depend on who
// built a coder first or on the cache being emptied under them.
TEST(FecConcurrent, ParallelEncodersAgreeWithASerialRun) {
  const std::size_t sizes[] = {3000, 40000, 150000, 1151, 0, 90000};
  const uint32_t percents[] = {10, 15, 30, 100};
  std::vector<std::vector<uint8_t>> frames;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    frames.emplace_back(sizes[i], static_cast<uint8_t>(i * 37 + 1));
    for (std::size_t b = 0; b < frames.back().size(); b += 7) frames.back()[b] ^= uint8_t(b);
  }
  std::vector<std::vector<Block>> serial;
  for (const auto& f : frames) {
    for (uint32_t p : percents) serial.push_back(encode(f, p));
  }

  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      FrameCut cut;
      for (int round = 0; round < 3; ++round) {
        // Churn the cache with geometries of our own so it is emptied now and then.
        for (uint32_t g = 0; g < 30; ++g) codec(1 + (g * 7 + static_cast<uint32_t>(t)) % 200, 11);
        for (std::size_t i = 0; i < serial.size(); ++i) {
          const auto& want = serial[(i + static_cast<std::size_t>(t)) % serial.size()];
          const std::size_t k = (i + static_cast<std::size_t>(t)) % serial.size();
          if (!encode_into(frames[k / std::size(percents)], percents[k % std::size(percents)],
                           cut) ||
              cut.block_count() != want.size()) {
            ++mismatches;
            continue;
          }
          for (std::size_t b = 0; b < want.size(); ++b) {
            for (std::size_t s = 0; s < want[b].shards.size(); ++s) {
              const auto got = cut.shard(b, s);
              if (!std::equal(got.begin(), got.end(), want[b].shards[s].begin(),
                              want[b].shards[s].end())) {
                ++mismatches;
              }
            }
          }
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace raze::fec
