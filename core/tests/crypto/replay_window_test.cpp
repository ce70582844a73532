#include "crypto/replay_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace raze {
namespace {

struct Step {
  uint64_t nonce;
  bool accepted;
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

class ReplaySequence : public ::testing::TestWithParam<Sequence> {};

TEST_P(ReplaySequence, AcceptsEachNonceOnceWithinTheWindow) {
  ReplayWindow window;
  const auto& steps = GetParam().steps;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(window.accept(steps[i].nonce), steps[i].accepted)
        << "step " << i + 1 << ", nonce " << steps[i].nonce;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaySequence,
    ::testing::Values(
        Sequence{"InOrderDuplicatesAndReordering",
                 {{0, true},
                  {1, true},
                  {1, false},
                  {9, true},
                  {8, true},
                  {7, true},
                  {7, false},
                  {1024, true},
                  {1023, true},
                  {1023, false},
                  {1, false},
                  {2, true},
                  {0, false},
                  {3, true},
                  {3, false}}},
        // Distance 1023 is the oldest nonce still inside the window, 1024 the first outside.
        Sequence{"WindowEdge",
                 {{5000, true},
                  {3977, true},
                  {3976, false},
                  {5000, false},
                  {7000, true},
                  {5000, false}}},
        // A jump of exactly 1024 leaves none of the old bits; older nonces inside the new
        // window were never seen and are accepted once.
        Sequence{"JumpOfWindowSize",
                 {{1024, true},
                  {2048, true},
                  {1025, true},
                  {1024, false},
                  {2048, false},
                  {2047, true},
                  {2047, false},
                  {1025, false}}},
        Sequence{"LongJump",
                 {{3, true},
                  {10000, true},
                  {8977, true},
                  {8976, false},
                  {3, false},
                  {9999, true},
                  {10000, false}}},
        // Shifts of 1023 and across word boundaries keep the bits of the nonces seen.
        Sequence{"ShiftsKeepHistory",
                 {{10000, true},
                  {11023, true},
                  {10000, false},
                  {9999, false},
                  {10001, true},
                  {11087, true},
                  {11023, false},
                  {11022, true},
                  {11022, false},
                  {11152, true},
                  {11087, false},
                  {11024, true},
                  {11024, false},
                  {11151, true},
                  {11153, true},
                  {11152, false}}},
        // The reserved last nonce would wrap the window back to 0.
        Sequence{"ReservedNonce",
                 {{UINT64_MAX, false},
                  {UINT64_MAX - 1, true},
                  {UINT64_MAX - 1, false},
                  {0, false},
                  {UINT64_MAX - 1024, true},
                  {UINT64_MAX - 1025, false}}}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(ReplayWindow, BulkSweeps) {
  ReplayWindow forward;
  for (uint64_t n = 0; n < 5000; ++n) ASSERT_TRUE(forward.accept(n)) << n;
  for (uint64_t n = 0; n < 5000; ++n) ASSERT_FALSE(forward.accept(n)) << n;

  ReplayWindow backward;
  ASSERT_TRUE(backward.accept(4999));
  for (uint64_t n = 4998; n >= 3976; --n) ASSERT_TRUE(backward.accept(n)) << n;
  EXPECT_FALSE(backward.accept(3975));
  EXPECT_EQ(backward.next(), 5000u);
}

// Random traffic against a plain model: a nonce is new if never accepted and at most 1023
// below the highest accepted.
TEST(ReplayWindow, MatchesReferenceModel) {
  ReplayWindow window;
  std::set<uint64_t> seen;
  uint64_t next = 0;
  uint64_t base = 0;
  uint32_t rng = 12345;
  for (int i = 0; i < 200000; ++i) {
    rng = rng * 1664525u + 1013904223u;
    const uint32_t r = rng >> 8;
    if (r % 97 == 0) base += r % 3000;  // occasional jumps, some past the window
    const uint64_t nonce = base + (r % 2400);
    const bool fresh = !seen.count(nonce) && nonce + ReplayWindow::kSize >= next;
    ASSERT_EQ(window.accept(nonce), fresh) << "step " << i << ", nonce " << nonce;
    if (fresh) {
      seen.insert(nonce);
      next = std::max(next, nonce + 1);
    }
    base += r % 2;
  }
}

}  // namespace
}  // namespace raze
