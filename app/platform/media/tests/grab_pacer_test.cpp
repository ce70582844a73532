#include "grab_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace raze::platform::media {
namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kInterval = 1'000'000'000 / 60;

// Changes at the given times, each grabbed as soon as the pacer allows (changes that come while
// a grab waits are taken by it), every grab `overshootNs` late as a sleep is: how long each
// grabbed change waited, and when the grabs happened.
struct Grabs {
  std::vector<int64_t> waits;
  std::vector<int64_t> grabs;
};
Grabs simulate(const std::vector<int64_t>& changes, int64_t overshootNs) {
  GrabPacer pacer(kInterval);
  Grabs run;
  for (size_t i = 0; i < changes.size();) {
    const int64_t allowed = pacer.allowedAt(changes[i]);
    const int64_t at = allowed > changes[i] ? allowed + overshootNs : changes[i];
    run.waits.push_back(at - changes[i]);
    run.grabs.push_back(at);
    pacer.grabbed(at);
    while (i < changes.size() && changes[i] <= at) ++i;
  }
  return run;
}

// A program drawing at exactly the frame rate, its changes arriving with a little jitter: no
// change waits, however long it runs (timed from the last grab, the waits grew by each sleep's
// overshoot until they reached an interval).
TEST(GrabPacer, ChangesAtTheFrameRateNeverWait) {
  const struct {
    const char* name;
    int64_t jitterNs;
    int64_t overshootNs;
  } cases[] = {{"even", 0, 80'000}, {"jittery", 1 * kMs, 80'000}, {"late sleeps", 0, kMs}};
  for (const auto& c : cases) {
    std::vector<int64_t> changes;
    for (int n = 0; n < 3600; ++n) {
      changes.push_back(5 * kMs + n * kInterval + ((n * 7919) % 3 - 1) * c.jitterNs / 2);
    }
    const Grabs run = simulate(changes, c.overshootNs);
    ASSERT_EQ(run.grabs.size(), changes.size()) << c.name;
    int64_t longest = 0;
    for (int64_t w : run.waits) longest = std::max(longest, w);
    EXPECT_LE(longest, c.overshootNs + c.jitterNs) << c.name;
  }
}

// A screen changing all the time (every millisecond) is grabbed once an interval in the long
// run; a change after a quiet spell is grabbed at once, and the one right after it waits.
TEST(GrabPacer, AFasterScreenGetsOneGrabAnIntervalAndAQuietOneIsGrabbedAtOnce) {
  std::vector<int64_t> busy;
  for (int64_t t = 0; t < 10'000 * kMs; t += kMs) busy.push_back(t);
  const Grabs run = simulate(busy, 50'000);
  // One at the start, one an interval, and the one that takes the last change.
  EXPECT_LE(run.grabs.size(), static_cast<size_t>(10'000 * kMs / kInterval) + 2);
  EXPECT_GE(run.grabs.size(), static_cast<size_t>(10'000 * kMs / kInterval) - 1);
  for (size_t i = 1; i < run.grabs.size(); ++i) {
    EXPECT_GE(run.grabs[i] - run.grabs[i - 1], kInterval - GrabPacer::slackFor(kInterval)) << i;
  }

  GrabPacer pacer(kInterval);
  pacer.grabbed(0);
  EXPECT_EQ(pacer.allowedAt(500 * kMs), 500 * kMs) << "after a quiet spell, at once";
  pacer.grabbed(500 * kMs);
  EXPECT_EQ(pacer.allowedAt(501 * kMs), 500 * kMs + kInterval - GrabPacer::slackFor(kInterval));
}

}  // namespace
}  // namespace raze::platform::media
