#pragma once
// Texts across the C boundary.

#include <cstddef>
#include <string>
#include <string_view>

namespace raze::ffi {

// A caller's NUL-terminated text: null is empty, invalid UTF-8 becomes U+FFFD.
std::string from_c(const char* text);

// Writes `text` into a caller buffer of `cap` bytes, cut at a character boundary, NUL-ended.
void to_c(std::string_view text, char* out, std::size_t cap);

}  // namespace raze::ffi
