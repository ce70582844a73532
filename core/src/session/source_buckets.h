#pragma once
// Token buckets per source address (any port), so that one noisy sender uses up only its own
// allowance and never what every other sender shares. An IPv4 address is one source; IPv6
// addresses count per /64, the block one host is given and can pick addresses from at will.
//
// The table is bounded: at most `max_sources` sources have a bucket. A newcomer to a full table
// takes the place of the source used least recently, except that sources marked as having
// authenticated (`protect`) keep theirs for kProtectedFor: many forged addresses then cost one
// another their buckets, never a headset's. Only when every entry is protected do newcomers
// share one overflow bucket with the same numbers. A bucket left alone for burst / rate seconds
// is full again, the same as a new one, so such entries are dropped (checked at most once a
// second, on the next take).
// Not thread-safe: the owner holds a lock around it. Time is passed in.

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>

#include "clock/clock.h"
#include "lib/address.h"
#include "session/bucket.h"

namespace raze {

// How long an address that completed a handshake keeps its bucket against newcomers.
constexpr Micros kProtectedFor = 600 * kSeconds;

class SourceBuckets {
 public:
  SourceBuckets(double rate_per_second, double burst, std::size_t max_sources, Micros now);

  // Takes one token from the bucket of `from`'s source.
  bool take(const Address& from, Micros now);
  // `from` completed a handshake: its bucket is neither evicted nor dropped as idle for
  // kProtectedFor.
  void protect(const Address& from, Micros now);

  std::size_t size() const { return buckets_.size(); }

 private:
  using Key = std::array<uint8_t, 16>;
  struct Entry {
    Bucket bucket;
    Micros used;
    Micros protected_until;
    std::list<Key>::iterator place;  // in recency_
  };
  void prune(Micros now);
  bool evict_one(Micros now);
  void touch(Entry& e, Micros now);

  double rate_;
  double burst_;
  std::size_t max_sources_;
  Micros idle_after_;
  Micros pruned_;
  std::map<Key, Entry> buckets_;
  std::list<Key> recency_;  // least recently used first
  Bucket overflow_;
};

}  // namespace raze
