#include "pair/clean_name.h"

#include <string_view>

#include "lib/utf8.h"

namespace raze {
namespace {

// Characters that could hide or reorder text in the confirmation dialog.
bool dropped(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x180E ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF;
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
