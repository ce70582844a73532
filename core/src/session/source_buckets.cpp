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

bool SourceBuckets::take(const Address& from, Micros now) {
  if (now - pruned_ >= kPruneEvery) prune(now);
  const auto key = from.ip_key();
  auto it = buckets_.find(key);
  if (it == buckets_.end()) {
    if (buckets_.size() >= max_sources_) return overflow_.take(now);
    it = buckets_.emplace(key, Entry{Bucket(rate_, burst_, now), now}).first;
  }
  it->second.used = now;
  return it->second.bucket.take(now);
}

void SourceBuckets::prune(Micros now) {
  pruned_ = now;
  std::erase_if(buckets_, [&](const auto& e) { return now - e.second.used >= idle_after_; });
}

}  // namespace raze
