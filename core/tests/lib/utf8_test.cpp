#include "lib/utf8.h"

#include <gtest/gtest.h>

namespace raze::utf8 {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(Utf8, SanitizeReplacesEachMaximalInvalidPart) {
  EXPECT_EQ(sanitize("ok \xC3\xA9"), "ok \xC3\xA9");
  EXPECT_EQ(sanitize("a\xFF" "b"), "a" + kFffd + "b");
  EXPECT_EQ(sanitize("\xE2\x82"), kFffd);                 // cut three-byte sequence: one U+FFFD
  EXPECT_EQ(sanitize("\xED\xA0\x80"), kFffd + kFffd + kFffd);  // surrogate
  EXPECT_EQ(sanitize("\xC0\xAF"), kFffd + kFffd);         // overlong
  EXPECT_EQ(sanitize(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(Utf8, CutNeverSplitsACharacter) {
  const std::string s = "ab\xF0\x9F\x98\x80" "c";  // 'a' 'b' U+1F600 'c'
  EXPECT_EQ(cut(s, 100), s);
  EXPECT_EQ(cut(s, 5), "ab");
  EXPECT_EQ(cut(s, 6), "ab\xF0\x9F\x98\x80");
  EXPECT_EQ(cut(s, 0), "");
}

TEST(Utf8, TrimUnicodeWhiteSpace) {
  EXPECT_EQ(trim(" \t\xC2\xA0x y\xE3\x80\x80\r\n"), "x y");
  EXPECT_EQ(trim("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // zero-width space is not white space
  EXPECT_EQ(trim("   "), "");
}

TEST(Utf8, DecodeEncodeRoundTrip) {
  for (char32_t c : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600'}) {
    std::string s;
    append(s, c);
    std::size_t pos = 0;
    EXPECT_EQ(next(s, pos), c);
    EXPECT_EQ(pos, s.size());
  }
}

}  // namespace
}  // namespace raze::utf8
