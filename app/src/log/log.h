#pragma once
// The application's log: one line per call on standard output, whole even when threads race.

#include <functional>
#include <string_view>

namespace raze::app {

void logLine(std::string_view line);

// Tests watch the log through this; null restores plain output.
void setLogObserver(std::function<void(std::string_view)> observer);

}  // namespace raze::app
