#include "pair/clean_name.h"

#include <string_view>

#include "lib/utf8.h"

namespace raze {
namespace {

struct Range {
  char32_t from, to;
};

// Controls (Cc), line and paragraph separators (Zl, Zp) and every format character (Cf) of
// Unicode 15: each could hide text, reorder it or break it into lines that look like the
// dialog's own. The unassigned code points among the format blocks go too.
constexpr Range kDropped[] = {
    {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x0600, 0x0605},
    {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},
    {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},
    {0x2060, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

bool dropped(char32_t c) {
  for (const Range& r : kDropped) {
    if (c >= r.from && c <= r.to) return true;
  }
  return false;
}

}  // namespace

std::string clean_name(std::span<const uint8_t> bytes) {
  const std::string text =
      utf8::sanitize({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  std::string kept;
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size() && count < kMaxNameChars) {
    const char32_t c = utf8::next(text, pos);
    if (dropped(c)) continue;
    utf8::append(kept, c);
    ++count;
  }
  const std::string_view trimmed = utf8::trim(kept);
  return trimmed.empty() ? std::string(kDefaultName) : std::string(trimmed);
}

}  // namespace raze
