#include "friends/label.h"

#include "lib/utf8.h"

namespace raze {
namespace {

struct Range {
  char32_t from, to;
};

// Blocks and code points beyond ASCII that are not letters or digits. Kept coarse on purpose:
// a name loses at worst an exotic letter, never gains a control or invisible character.
constexpr Range kNotAlnum[] = {
    {0x0080, 0x00A9},    {0x00AB, 0x00B4}, {0x00B6, 0x00B9},   {0x00BB, 0x00BF},
    {0x00D7, 0x00D7},    {0x00F7, 0x00F7}, {0x02C2, 0x02C5},   {0x02D2, 0x02DF},
    {0x02E5, 0x02EB},    {0x02ED, 0x02ED}, {0x02EF, 0x036F},  // modifier symbols, combining marks
    {0x037E, 0x037E},    {0x0387, 0x0387}, {0x055A, 0x055F},   {0x0589, 0x058A},
    {0x0591, 0x05CF},    {0x05F3, 0x05F4}, {0x0600, 0x061F},   {0x064B, 0x065F},
    {0x066A, 0x066D},    {0x06D4, 0x06D4}, {0x06D6, 0x06ED},   {0x0700, 0x070F},
    {0x0964, 0x0965},    {0x0E3F, 0x0E3F}, {0x0E4F, 0x0E4F},   {0x0E5A, 0x0E5B},
    {0x1680, 0x1680},    {0x180E, 0x180E}, {0x2000, 0x206F},  // general punctuation and format
    {0x20A0, 0x20FF},                                         // currency, combining for symbols
    {0x2190, 0x2BFF},  // arrows, maths, technical, boxes, shapes, dingbats
    {0x2E00, 0x2E7F},    {0x3000, 0x3004}, {0x3008, 0x3020},   {0x3030, 0x3030},
    {0xD800, 0xF8FF},  // surrogates, private use
    {0xFE00, 0xFE6F},  // variation selectors, vertical and small forms
    {0xFEFF, 0xFEFF},    {0xFF00, 0xFF0F}, {0xFF1A, 0xFF20},   {0xFF3B, 0xFF40},
    {0xFF5B, 0xFF65},    {0xFFE0, 0xFFFF}, {0x1F000, 0x1FBFF},  // emoji and pictographs
    {0xE0000, 0x10FFFF},  // tags, variation selectors, private use planes
};

}  // namespace

bool label_char(char32_t c) {
  if (c < 0x80) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  for (const Range& r : kNotAlnum) {
    if (c >= r.from && c <= r.to) return false;
  }
  return true;
}

std::string clean_label(std::string_view text) {
  std::string out;
  std::size_t kept = 0;
  std::size_t pos = 0;
  while (pos < text.size() && kept < kMaxLabelChars) {
    const char32_t c = utf8::next(text, pos);
    if (label_char(c) || c == U' ' || c == U'-' || c == U'.' || c == U'_') {
      utf8::append(out, c);
      ++kept;
    }
  }
  return out;
}

}  // namespace raze
