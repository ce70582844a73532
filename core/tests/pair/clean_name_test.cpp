#include "pair/clean_name.h"

#include <gtest/gtest.h>

#include <string_view>

namespace raze {
namespace {

std::string clean(std::string_view s) {
  return clean_name({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
}

TEST(CleanName, Cases) {
  const std::string forty(40, 'x');
  const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, 4 bytes
  std::string emoji32, emoji33;
  for (int i = 0; i < 32; ++i) emoji32 += emoji;
  emoji33 = emoji32 + emoji;

  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"", "Quest"},
      {"   \t ", "Quest"},
      // Controls, zero-width, bidi overrides, BOM, C1, Mongolian vowel separator, ALM.
      {"\x01\x1F\x7F\xC2\x85\xC2\x9F\xE2\x80\x8B\xE2\x80\xAE\xEF\xBB\xBF\xE1\xA0\x8E\xD8\x9C",
       "Quest"},
      {"\xE2\x81\xA0\xE2\x81\xAF", "Quest"},  // U+2060, U+206F
      // A line or paragraph separator could start a forged "Code:" line in the dialog.
      {"Quest\xE2\x80\xA9\xE2\x80\xA9"
       "Code: 123 456",
       "QuestCode: 123 456"},
      {"Quest\xE2\x80\xA8"
       "A",
       "QuestA"},
      // Soft hyphen, Arabic number sign, interlinear annotation, tag characters, Egyptian
      // format control, shorthand format control.
      {"Ne\xC2\xADxt\xD8\x80\xEF\xBF\xB9\xF3\xA0\x80\x81\xF3\xA0\x81\xBF\xF0\x93\x90\xB0"
       "\xF0\x9B\xB2\xA0",
       "Next"},
      {"  Bob's Quest  ", "Bob's Quest"},
      {"Ev\xE2\x80\xAEil", "Evil"},  // RLO removed, text kept in order
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},                                 // invalid byte becomes U+FFFD
      {"\xE3\x80\x80Name\xC2\xA0", "Name"},  // Unicode white space trimmed
      {"Caf\xC3\xA9", "Caf\xC3\xA9"},
      {forty, std::string(32, 'x')},
      {emoji33, emoji32},                                       // characters, not bytes
      {std::string(31, 'a') + " b", std::string(31, 'a')},      // cut first, then trimmed
      {std::string(10, '\x01') + forty, std::string(32, 'x')},  // dropped ones do not count
  };
  for (const auto& c : cases) EXPECT_EQ(clean(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace raze
