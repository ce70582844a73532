#pragma once
// Token buckets per source IP address (any port), so that one noisy sender uses up only its
// own allowance and never what every other sender shares.
//
// The table is bounded: at most `max_sources` addresses have a bucket of their own; while it is
// full, addresses without one draw from a single shared overflow bucket with the same numbers.
// A bucket left alone for burst / rate seconds is full again, the same as a new one, so such
// entries are dropped (checked at most once a second, on the next take).
// Not thread-safe: the owner holds a lock around it. Time is passed in.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>

#include "clock/clock.h"
#include "session/bucket.h"
#include "lib/address.h"

namespace raze {

class SourceBuckets {
 public:
  SourceBuckets(double rate_per_second, double burst, std::size_t max_sources, Micros now);

  // Takes one token from the bucket of `from`'s IP address.
  bool take(const Address& from, Micros now);

  std::size_t size() const { return buckets_.size(); }

 private:
  struct Entry {
    Bucket bucket;
    Micros used;
  };
  void prune(Micros now);

  double rate_;
  double burst_;
  std::size_t max_sources_;
  Micros idle_after_;
  Micros pruned_;
  std::map<std::array<uint8_t, 16>, Entry> buckets_;
  Bucket overflow_;
};

}  // namespace raze
