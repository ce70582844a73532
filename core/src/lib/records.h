#pragma once
// Key-value text records: "name=value;name=value". The first field with a name wins.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace raze {

// The trimmed value of the first field whose trimmed name equals `name`.
std::optional<std::string> kv(std::string_view record, std::string_view name);

// kv read as a whole signed decimal integer (optional sign), else `fallback`.
int64_t kv_num(std::string_view record, std::string_view name, int64_t fallback);

// Number of list elements ("1, 2,x") that are an optional '+' and digits fitting in 64 bits.
std::size_t count_list(std::string_view list);

// Two lowercase hexadecimal digits per byte.
std::string to_hex(std::span<const uint8_t> bytes);

// Inverse of to_hex that accepts either case; nothing for odd length or a non-hex digit.
std::optional<std::string> from_hex(std::string_view text);

}  // namespace raze
