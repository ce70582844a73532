#pragma once
// A token bucket: limits plain datagrams and handshakes. Time is passed in.

#include <algorithm>

#include "clock/clock.h"

namespace raze {

class Bucket {
 public:
  // Starts full unless told otherwise.
  Bucket(double rate_per_second, double capacity, Micros now)
      : Bucket(capacity, rate_per_second, capacity, now) {}
  Bucket(double tokens, double rate_per_second, double capacity, Micros now)
      : tokens_(tokens), rate_(rate_per_second), capacity_(capacity), last_(now) {}

  // Refills for the time since the last call, then takes one token if there is one.
  bool take(Micros now) {
    if (now > last_) {
      const double elapsed = static_cast<double>(now - last_) / static_cast<double>(kSeconds);
      tokens_ = std::min(tokens_ + elapsed * rate_, capacity_);
    }
    last_ = now;
    if (tokens_ < 1.0) return false;
    tokens_ -= 1.0;
    return true;
  }

 private:
  double tokens_;
  double rate_;
  double capacity_;
  Micros last_;
};

}  // namespace raze
