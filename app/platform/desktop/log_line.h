#pragma once
// The backend's log: one whole line per call on standard output. The application has its own
// log, which the backend must not see; both write whole lines, so they interleave cleanly.

#include <string_view>

namespace raze::platform::desktop {

void logLine(std::string_view line);

}  // namespace raze::platform::desktop
