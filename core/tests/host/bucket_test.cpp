#include "session/bucket.h"

#include <gtest/gtest.h>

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

TEST(SourceBuckets, FullTableSharesOneOverflowBucket) {
  SourceBuckets b(20, 40, 2, 0);
  EXPECT_EQ(takes(b, at("10.0.0.1"), 0, 1), 1);
  EXPECT_EQ(takes(b, at("10.0.0.2"), 0, 1), 1);
  EXPECT_EQ(b.size(), 2u);
  // Newcomers beyond the table draw from one bucket together.
  EXPECT_EQ(takes(b, at("10.0.0.3"), 0, 30), 30);
  EXPECT_EQ(takes(b, at("10.0.0.4"), 0, 30), 10);
  EXPECT_EQ(b.size(), 2u);
  // The table's own addresses are untouched by them.
  EXPECT_EQ(takes(b, at("10.0.0.1"), 0, 50), 39);
}

TEST(SourceBuckets, IdleAddressesAreDropped) {
  SourceBuckets b(20, 40, 2, 0);
  takes(b, at("10.0.0.1"), 0, 40);
  takes(b, at("10.0.0.2"), 900 * kMillis, 1);
  // At 2 s the first has been idle long enough to be full again: dropped, and its place taken.
  EXPECT_EQ(takes(b, at("10.0.0.3"), 2 * kSeconds, 1), 1);
  EXPECT_EQ(b.size(), 2u);
  EXPECT_EQ(takes(b, at("10.0.0.1"), 2 * kSeconds, 50), 40);  // from the overflow bucket
}

}  // namespace
}  // namespace raze
