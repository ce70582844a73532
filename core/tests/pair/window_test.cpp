#include "pair/window.h"

#include <gtest/gtest.h>

namespace raze {
namespace {

TEST(PairingWindow, Cases) {
  constexpr Micros kStart = 1000 * kSeconds;
  const struct {
    std::optional<Micros> deadline;
    bool none_paired;
    Micros now;
    bool open;
  } cases[] = {
      {std::nullopt, false, kStart, false},
      {kStart + 300 * kSeconds, false, kStart + 299 * kSeconds, true},
      {kStart + 300 * kSeconds, false, kStart + 300 * kSeconds, false},
      {std::nullopt, true, kStart + 900 * kSeconds - 1, true},
      {std::nullopt, true, kStart + 900 * kSeconds, false},
      {kStart + 2000 * kSeconds, false, kStart + 1000 * kSeconds, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pairing_open(c.deadline, c.none_paired, kStart, c.now), c.open)
        << c.none_paired << " " << c.now;
  }
}

}  // namespace
}  // namespace raze
