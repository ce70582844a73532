#include "texts/outside_text.h"

#include <cstdio>

namespace raze::app {
namespace {

// The length of the UTF-8 sequence that starts with `lead`; 1 for anything unexpected, so that
// a stray byte is escaped on its own.
size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

std::string escaped(const char* format, unsigned value) {
  char out[16];
  (void)std::snprintf(out, sizeof out, format, value);
  return out;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += escaped("\\x%02x", c);
    } else if (c >= 0x80) {
      const size_t n = sequenceLength(c);
      if (n == 1 || i + n > text.size()) {
        out += escaped("\\x%02x", c);
        ++i;
        continue;
      }
      unsigned code = c & (0xFF >> (n + 1));
      for (size_t k = 1; k < n; ++k) code = (code << 6) | (text[i + k] & 0x3F);
      // C1 controls, and the line and paragraph separators that some viewers break lines at.
      if ((code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029 || code == 0x85) {
        out += escaped("\\u{%04x}", code);
      } else {
        out.append(text.substr(i, n));
      }
      i += n;
      continue;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out;
}

}  // namespace raze::app
