#pragma once
// Text that came from outside (a headset's hello, name or reason) made safe to write into a log
// line: nothing in it can end the line or start a forged one.

#include <string>
#include <string_view>

namespace raze::app {

// Valid UTF-8 in, one line out: control characters, line and paragraph separators and
// backslashes become escapes ("\n", "\x1b", "\u{2028}", "\\"); everything else stays.
std::string printable(std::string_view text);

}  // namespace raze::app
