#pragma once
// Text received from peers or the C interface is UTF-8 with invalid sequences replaced by U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

namespace raze::utf8 {

// Valid UTF-8 for any bytes: each maximal invalid subpart becomes U+FFFD.
std::string sanitize(std::string_view bytes);

// The longest prefix of valid UTF-8 text that fits in max_bytes without splitting a character.
std::string_view cut(std::string_view text, std::size_t max_bytes);

// Unicode White_Space characters removed from both ends of valid UTF-8 text.
std::string_view trim(std::string_view text);

// Decodes one character of valid UTF-8 at pos, advancing pos. Returns U+FFFD at the end.
char32_t next(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of a Unicode scalar value.
void append(std::string& out, char32_t c);

bool is_white_space(char32_t c);

}  // namespace raze::utf8
