#include "session/bucket.h"

#include <gtest/gtest.h>

#include <string>

#include "session/source_buckets.h"

namespace raze {
namespace {

TEST(Bucket, AdmitsBurstThenRate) {
  const Micros t0 = 1000 * kSeconds;
  Bucket b(20, 40, t0);
  int admitted = 0;
  for (int i = 0; i < 50; ++i) admitted += b.take(t0);
  EXPECT_EQ(admitted, 40);

  // One second later: 20 more, then nothing.
  admitted = 0;
  for (int i = 0; i < 30; ++i) admitted += b.take(t0 + kSeconds);
  EXPECT_EQ(admitted, 20);

  // 49 ms gives less than one token; 50 ms makes it whole.
  EXPECT_FALSE(b.take(t0 + kSeconds + 49 * kMillis));
  EXPECT_TRUE(b.take(t0 + kSeconds + 50 * kMillis));

  // A long pause refills to the capacity, never beyond.
  admitted = 0;
  for (int i = 0; i < 60; ++i) admitted += b.take(t0 + 100 * kSeconds);
  EXPECT_EQ(admitted, 40);
}

TEST(Bucket, CanStartBelowCapacity) {
  Bucket b(5, 10, 20, 0);  // the friend handshake bucket's shape
  int admitted = 0;
  for (int i = 0; i < 30; ++i) admitted += b.take(0);
  EXPECT_EQ(admitted, 5);
}

Address at(const char* ip, uint16_t port = 5000) { return *Address::parse(ip, port); }

int takes(SourceBuckets& b, const Address& from, Micros now, int n) {
  int admitted = 0;
  for (int i = 0; i < n; ++i) admitted += b.take(from, now);
  return admitted;
}

TEST(SourceBuckets, EachAddressHasItsOwnBucket) {
  SourceBuckets b(20, 40, 16, 0);
  EXPECT_EQ(takes(b, at("10.0.0.1"), 0, 50), 40);
  struct Row {
    const char* what;
    Address from;
    int admitted;
  };
  const Row rows[] = {
      {"same address, other port", at("10.0.0.1", 6000), 0},
      {"same address, IPv4-mapped", at("::ffff:10.0.0.1", 7000), 0},
      {"another address", at("10.0.0.2"), 40},
      {"an IPv6 address", at("fe80::1"), 40},
  };
  for (const Row& r : rows) EXPECT_EQ(takes(b, r.from, 0, 50), r.admitted) << r.what;
  // A second later each drained bucket has 20 again.
  EXPECT_EQ(takes(b, at("10.0.0.1"), kSeconds, 50), 20);
}

TEST(SourceBuckets, FullTableEvictsTheLeastRecentlyUsed) {
  SourceBuckets b(20, 40, 2, 0);
  EXPECT_EQ(takes(b, at("10.0.0.1"), 0, 40), 40);
  EXPECT_EQ(takes(b, at("10.0.0.2"), 0, 1), 1);
  // A newcomer gets a bucket of its own: the least recently used source makes room.
  EXPECT_EQ(takes(b, at("10.0.0.3"), 0, 50), 40);
  EXPECT_EQ(b.size(), 2u);
  // 10.0.0.1 went (its drained bucket with it); 10.0.0.2 stayed and keeps its count.
  EXPECT_EQ(takes(b, at("10.0.0.2"), 0, 50), 39);
  EXPECT_EQ(takes(b, at("10.0.0.1"), 0, 50), 40);
}

TEST(SourceBuckets, AuthenticatedSourcesOutlastAFloodOfNewcomers) {
  SourceBuckets b(20, 40, 16, 0);
  const Address headset = at("10.0.0.1");
  EXPECT_EQ(takes(b, headset, 0, 10), 10);
  b.protect(headset, 0);
  // Thousands of forged sources, one datagram each, every second for a minute.
  int forged_admitted = 0;
  for (int second = 0; second < 60; ++second) {
    for (int i = 0; i < 4296; ++i) {
      const std::string ip = "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250);
      forged_admitted += b.take(at(ip.c_str()), second * kSeconds);
    }
  }
  EXPECT_EQ(forged_admitted, 60 * 4296);  // each newcomer has a bucket of its own
  EXPECT_LE(b.size(), 16u);
  // The headset's bucket is its own, refilled, not a shared one the forgers drained.
  EXPECT_EQ(takes(b, headset, 60 * kSeconds, 50), 40);
  // A newcomer after the flood is served too.
  EXPECT_EQ(takes(b, at("10.0.0.2"), 60 * kSeconds, 20), 20);

  // Protection lapses: the same address is then one source like any other.
  for (int i = 0; i < 16; ++i) {
    const std::string ip = "10.2.0." + std::to_string(i);
    b.take(at(ip.c_str()), kProtectedFor + 61 * kSeconds);
  }
  EXPECT_EQ(takes(b, headset, kProtectedFor + 61 * kSeconds, 50), 40);  // a fresh bucket
}

TEST(SourceBuckets, OnlyProtectedSourcesLeaveTheOverflowBucket) {
  SourceBuckets b(20, 40, 2, 0);
  b.protect(at("10.0.0.1"), 0);
  b.protect(at("10.0.0.2"), 0);
  EXPECT_EQ(takes(b, at("10.0.0.3"), 0, 30), 30);
  EXPECT_EQ(takes(b, at("10.0.0.4"), 0, 30), 10);
  EXPECT_EQ(b.size(), 2u);
}

TEST(SourceBuckets, IPv6CountsPerSlash64) {
  SourceBuckets b(20, 40, 16, 0);
  EXPECT_EQ(takes(b, at("2001:db8:1:2::1"), 0, 40), 40);
  // Another address in the same /64 is the same source; the next /64 is another.
  EXPECT_EQ(takes(b, at("2001:db8:1:2:ffff:1234:5678:9abc"), 0, 10), 0);
  EXPECT_EQ(takes(b, at("2001:db8:1:3::1"), 0, 10), 10);
  // IPv4 still counts per address, mapped or not.
  EXPECT_EQ(takes(b, at("10.0.0.1"), 0, 40), 40);
  EXPECT_EQ(takes(b, at("::ffff:10.0.0.2"), 0, 10), 10);
  EXPECT_EQ(takes(b, at("10.0.0.2"), 0, 40), 30);
}

TEST(SourceBuckets, IdleAddressesAreDropped) {
  SourceBuckets b(20, 40, 2, 0);
  takes(b, at("10.0.0.1"), 0, 40);
  takes(b, at("10.0.0.2"), 900 * kMillis, 1);
  // At 2 s the first has been idle long enough to be full again: dropped, and its place taken.
  EXPECT_EQ(takes(b, at("10.0.0.3"), 2 * kSeconds, 1), 1);
  EXPECT_EQ(b.size(), 2u);
  EXPECT_EQ(takes(b, at("10.0.0.1"), 2 * kSeconds, 50), 40);  // a new bucket, 10.0.0.2 made room
}

}  // namespace
}  // namespace raze
