#include "paired/utc_date.h"

#include <cstdio>

namespace raze {

std::string utc_date(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const sys_days day = when < system_clock::time_point{} ? sys_days{} : floor<days>(when);
  const year_month_day ymd{day};
  char text[32];
  // The clock's years are four digits, so the text always fits.
  (void)std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                      static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

}  // namespace raze
