#include "lib/records.h"

#include <charconv>

#include "lib/utf8.h"

namespace raze {

std::optional<std::string> kv(std::string_view record, std::string_view name) {
  std::size_t start = 0;
  while (start <= record.size()) {
    std::size_t end = record.find(';', start);
    if (end == std::string_view::npos) end = record.size();
    const std::string_view field = record.substr(start, end - start);
    const std::size_t eq = field.find('=');
    if (eq != std::string_view::npos && utf8::trim(field.substr(0, eq)) == name) {
      return std::string(utf8::trim(field.substr(eq + 1)));
    }
    start = end + 1;
  }
  return std::nullopt;
}

namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

int64_t kv_num(std::string_view record, std::string_view name, int64_t fallback) {
  const auto value = kv(record, name);
  if (!value) return fallback;
  std::string_view v = *value;
  std::string_view digits = v;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (!all_digits(digits)) return fallback;
  if (v[0] == '+') v.remove_prefix(1);  // from_chars takes '-' but not '+'
  int64_t out = 0;
  const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  if (ec != std::errc() || ptr != v.data() + v.size()) return fallback;
  return out;
}

std::size_t count_list(std::string_view list) {
  std::size_t count = 0;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view e = utf8::trim(list.substr(start, end - start));
    if (!e.empty() && e[0] == '+') e.remove_prefix(1);
    uint64_t value = 0;
    if (all_digits(e)) {
      const auto [ptr, ec] = std::from_chars(e.data(), e.data() + e.size(), value);
      if (ec == std::errc() && ptr == e.data() + e.size()) ++count;
    }
    start = end + 1;
  }
  return count;
}

std::string to_hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> from_hex(std::string_view text) {
  if (text.size() % 2) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = hex_digit(text[i]);
    const int lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

}  // namespace raze
