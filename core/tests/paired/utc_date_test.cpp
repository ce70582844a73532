#include "paired/utc_date.h"

#include <gtest/gtest.h>

namespace raze {
namespace {

TEST(UtcDate, FormatsAndClampsBefore1970) {
  using std::chrono::seconds;
  using std::chrono::system_clock;
  const struct {
    int64_t unix_seconds;
    const char* want;
  } cases[] = {
      {0, "1970-01-01"},          {-1, "1970-01-01"}, {-86400LL * 400, "1970-01-01"},
      {951782400, "2000-02-29"},   // leap day
      {1704067199, "2023-12-31"},  // last second of a year
      {1704067200, "2024-01-01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utc_date(system_clock::time_point{seconds{c.unix_seconds}}), c.want)
        << c.unix_seconds;
  }
}

}  // namespace
}  // namespace raze
