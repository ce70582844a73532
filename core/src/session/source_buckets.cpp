#include "session/source_buckets.h"

#include <cmath>
#include <iterator>

namespace raze {
namespace {

constexpr Micros kPruneEvery = kSeconds;

}  // namespace

SourceBuckets::SourceBuckets(double rate_per_second, double burst, std::size_t max_sources,
                             Micros now)
    : rate_(rate_per_second),
      burst_(burst),
      max_sources_(max_sources),
      idle_after_(static_cast<Micros>(std::ceil(burst / rate_per_second * kSeconds))),
      pruned_(now),
      overflow_(rate_per_second, burst, now) {}

void SourceBuckets::touch(Entry& e, Micros now) {
  e.used = now;
  recency_.splice(recency_.end(), recency_, e.place);
}

bool SourceBuckets::take(const Address& from, Micros now) {
  if (now - pruned_ >= kPruneEvery) prune(now);
  const Key key = from.source_key();
  auto it = buckets_.find(key);
  if (it == buckets_.end()) {
    if (buckets_.size() >= max_sources_ && !evict_one(now)) return overflow_.take(now);
    recency_.push_back(key);
    it = buckets_.emplace(key, Entry{Bucket(rate_, burst_, now), now, 0, std::prev(recency_.end())})
             .first;
  }
  touch(it->second, now);
  return it->second.bucket.take(now);
}

void SourceBuckets::protect(const Address& from, Micros now) {
  const Key key = from.source_key();
  auto it = buckets_.find(key);
  if (it == buckets_.end()) {
    if (buckets_.size() >= max_sources_ && !evict_one(now)) return;
    recency_.push_back(key);
    it = buckets_.emplace(key, Entry{Bucket(rate_, burst_, now), now, 0, std::prev(recency_.end())})
             .first;
  }
  it->second.protected_until = now + kProtectedFor;
  touch(it->second, now);
}

// The least recently used entry that is not protected goes. Protected entries met on the way
// move to the recent end, so each is passed over at most once per eviction.
bool SourceBuckets::evict_one(Micros now) {
  for (std::size_t passed = 0; passed < recency_.size(); ++passed) {
    const auto it = buckets_.find(recency_.front());
    if (it->second.protected_until <= now) {
      recency_.pop_front();
      buckets_.erase(it);
      return true;
    }
    recency_.splice(recency_.end(), recency_, recency_.begin());
  }
  return false;
}

void SourceBuckets::prune(Micros now) {
  pruned_ = now;
  for (auto it = buckets_.begin(); it != buckets_.end();) {
    const Entry& e = it->second;
    if (now - e.used >= idle_after_ && e.protected_until <= now) {
      recency_.erase(e.place);
      it = buckets_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace raze
