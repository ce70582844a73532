#pragma once
// The pairing date stored with each headset.

#include <chrono>
#include <string>

namespace raze {

// "YYYY-MM-DD" in UTC; a wall clock set before 1970 gives "1970-01-01".
std::string utc_date(std::chrono::system_clock::time_point when);

}  // namespace raze
