#pragma once
// Friend names as the sharer's ticket gives them, reduced to what is safe to show and log.

#include <cstddef>
#include <string>
#include <string_view>

namespace raze {

constexpr std::size_t kMaxLabelChars = 24;

// Keeps letters and digits of any script, space, '-', '.' and '_', at most the first 24 kept
// characters. Input must be valid UTF-8 (utf8::sanitize first).
std::string clean_label(std::string_view text);

// Whether `c` counts as a letter or digit. ASCII exactly; beyond it, every character outside
// the punctuation, symbol, mark, space, control, format and private-use blocks.
bool label_char(char32_t c);

}  // namespace raze
