#pragma once
// Engine log: single lines on standard error, each beginning "link: ".

#include <cstdint>
#include <optional>
#include <string_view>

#include "clock/clock.h"

namespace raze {

void log_line(std::string_view text);

// For lines an outsider can cause at will: at most one per `every`. Not thread-safe.
class LogLimit {
 public:
  explicit LogLimit(Micros every) : every_(every) {}
  // Whether a line may be written at `now`; `held` is set to how many were held back since
  // the last one written.
  bool allow(Micros now, uint64_t& held) {
    if (last_ && now - *last_ < every_) {
      ++held_;
      return false;
    }
    last_ = now;
    held = held_;
    held_ = 0;
    return true;
  }

 private:
  Micros every_;
  std::optional<Micros> last_;
  uint64_t held_ = 0;
};

}  // namespace raze
