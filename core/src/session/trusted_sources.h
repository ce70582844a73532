#pragma once
// Source addresses that completed a handshake lately. Under a flood of forged hellos the host
// spends its key agreements first on these: a headset coming back from where it was before is
// not left waiting behind junk. Bounded; the entry confirmed longest ago makes room.
// Not thread-safe: the owner holds a lock around it. Time is passed in.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>

#include "clock/clock.h"
#include "lib/address.h"

namespace raze {

class TrustedSources {
 public:
  TrustedSources(std::size_t max, Micros keep_for) : max_(max), keep_for_(keep_for) {}

  void add(const Address& from, Micros now) {
    const auto key = from.source_key();
    if (!sources_.contains(key) && sources_.size() >= max_) {
      sources_.erase(
          std::min_element(sources_.begin(), sources_.end(),
                           [](const auto& a, const auto& b) { return a.second < b.second; }));
    }
    sources_[key] = now;
  }

  bool contains(const Address& from, Micros now) const {
    const auto it = sources_.find(from.source_key());
    return it != sources_.end() && now - it->second < keep_for_;
  }

 private:
  std::size_t max_;
  Micros keep_for_;
  std::map<std::array<uint8_t, 16>, Micros> sources_;  // source -> last handshake
};

}  // namespace raze
