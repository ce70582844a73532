#pragma once
// Engine log: single lines on standard error, each beginning "link: ".

#include <string_view>

namespace raze {

void log_line(std::string_view text);

}  // namespace raze
