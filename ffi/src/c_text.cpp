#include "c_text.h"

#include <cstring>

#include "lib/utf8.h"

namespace raze::ffi {

std::string from_c(const char* text) { return text ? utf8::sanitize(text) : std::string(); }

void to_c(std::string_view text, char* out, std::size_t cap) {
  if (!out || cap == 0) return;
  const std::string_view fit = utf8::cut(text, cap - 1);
  std::memcpy(out, fit.data(), fit.size());
  out[fit.size()] = '\0';
}

}  // namespace raze::ffi
