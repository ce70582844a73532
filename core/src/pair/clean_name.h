#pragma once
// The headset's name as the user sees it in the dialog and the menu.

#include <span>
#include <string>

namespace raze {

inline constexpr std::size_t kMaxNameChars = 32;
inline constexpr const char* kDefaultName = "Quest";

// Valid UTF-8 without controls, line or paragraph separators or format characters (bidi
// marks, soft hyphens, zero-width and tag characters), at most 32 characters, trimmed; "Quest"
// when nothing is left.
std::string clean_name(std::span<const uint8_t> bytes);

}  // namespace raze
