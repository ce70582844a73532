#include "lib/records.h"

#include <gtest/gtest.h>

namespace raze {
namespace {

struct KvCase {
  const char* record;
  const char* name;
  int64_t expected;
};

TEST(KvNum, ReadsAsRecordsSay) {
  const int64_t fb = -77;
  const KvCase cases[] = {
      {"kbps=8000;kbps=9000", "kbps", 8000},        // first field wins
      {" fps = 90 ;fec=x", "fps", 90},              // spaces around name and value
      {" fps = 90 ;fec=x", "fec", fb},              // not a number
      {"fps=+30", "fps", 30},
      {"fps=-5", "fps", -5},
      {"fps=3 0", "fps", fb},                       // inner space
      {"fps=", "fps", fb},                          // empty value
      {"fps=-", "fps", fb},                         // lone sign
      {"fps=1.5", "fps", fb},
      {"fps=99999999999999999999", "fps", fb},      // beyond 64 bits
      {"fps=9223372036854775807", "fps", INT64_MAX},
      {"fps=-9223372036854775808", "fps", INT64_MIN},
      {"Kbps=1000", "kbps", fb},                    // case-sensitive names
      {"=7", "", 7},                                // empty name
      {" \t=8", "", 8},                             // white-space name
      {";;fps;x=1;;fps=4;", "fps", 4},              // fields without '=' skipped
      {"", "fps", fb},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kv_num(c.record, c.name, fb), c.expected) << c.record << " / " << c.name;
  }
}

TEST(Kv, ValueMayHoldEqualsAndTrimsUnicodeSpace) {
  EXPECT_EQ(kv("a=b=c", "a"), "b=c");
  EXPECT_EQ(kv("\xC2\xA0name\xE3\x80\x80=\xE2\x80\x83v ", "name"), "v");
  EXPECT_EQ(kv("a=1", "b"), std::nullopt);
}

TEST(CountList, CountsOnlyUnsignedIntegers) {
  EXPECT_EQ(count_list("1, 2,x,-3,+4"), 3u);
  EXPECT_EQ(count_list(""), 0u);
  EXPECT_EQ(count_list("0,1"), 2u);
  EXPECT_EQ(count_list("18446744073709551615,18446744073709551616,+"), 1u);
}

TEST(Hex, RoundTrip) {
  const uint8_t bytes[] = {0x00, 0xAB, 0xFF};
  EXPECT_EQ(to_hex(bytes), "00abff");
  EXPECT_EQ(to_hex({}), "");
  EXPECT_EQ(from_hex("00ABff"), std::string("\x00\xAB\xFF", 3));
  EXPECT_EQ(from_hex("abc"), std::nullopt);
  EXPECT_EQ(from_hex("zz"), std::nullopt);
}

}  // namespace
}  // namespace raze
