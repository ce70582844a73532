#include "rate/order_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace raze {
namespace {

TEST(PickSorted, TakesTheIndexOfTheSortedValues) {
  EXPECT_EQ(pick_sorted(std::vector<int64_t>{}, 9, 10), 0);
  EXPECT_EQ(pick_sorted(std::vector<int64_t>{7}, 9, 10), 7);
  // n = 10: index 9 for the 90th percentile, index 5 for the median.
  const std::vector<int64_t> ten = {9, 3, 7, 1, 5, 8, 2, 6, 0, 4};
  EXPECT_EQ(pick_sorted(ten, 9, 10), 9);
  EXPECT_EQ(pick_sorted(ten, 1, 2), 5);
  // n = 4: index 3 for three quarters, index 2 for the median (the upper middle).
  EXPECT_EQ(pick_sorted(std::vector<int64_t>{40, -10, 20, 30}, 3, 4), 40);
  EXPECT_EQ(pick_sorted(std::vector<int64_t>{40, -10, 20, 30}, 1, 2), 30);
}

TEST(PickSorted, OrdersDoublesTotally) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Total order: -inf < -1 < -0 < 0 < 1 < inf < NaN.
  const std::vector<double> v = {nan, 1.0, -0.0, inf, -inf, 0.0, -1.0};
  EXPECT_EQ(pick_sorted(v, 0, 7), -inf);
  EXPECT_EQ(pick_sorted(v, 1, 7), -1.0);
  EXPECT_TRUE(std::signbit(pick_sorted(v, 2, 7)));
  EXPECT_FALSE(std::signbit(pick_sorted(v, 3, 7)));
  EXPECT_EQ(pick_sorted(v, 5, 7), inf);
  EXPECT_TRUE(std::isnan(pick_sorted(v, 6, 7)));
}

TEST(LsSlope, FitsALineAndRefusesTooFewPoints) {
  std::vector<std::pair<double, double>> line;
  for (int i = 0; i < 6; ++i) line.emplace_back(i * 1000.0, 50.0 + i * 250.0);
  EXPECT_DOUBLE_EQ(ls_slope(line), 0.25);

  line.pop_back();  // five points are not enough
  EXPECT_EQ(ls_slope(line), 0);

  const std::vector<std::pair<double, double>> same_x(8, {3.0, 1.0});
  EXPECT_EQ(ls_slope(same_x), 0);
}

}  // namespace
}  // namespace raze
