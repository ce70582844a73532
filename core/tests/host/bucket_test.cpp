#include "host/bucket.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace raze
