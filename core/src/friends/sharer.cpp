#include "friends/sharer.h"

namespace raze {

SharerCheck check_sharer(bool tickets_exist, bool sharer_connected, bool other_connected,
                         std::optional<Micros> absent_since, Micros now) {
  using O = SharerCheck::Outcome;
  if (sharer_connected || !tickets_exist) return {O::Keep, std::nullopt};
  if (!absent_since) return {O::Keep, now};
  if (other_connected) return {O::EndOtherHeadset, absent_since};
  // A reading before the mark counts as no time passed.
  if (now > *absent_since && now - *absent_since > kSharerGrace) {
    return {O::EndSharerLeft, absent_since};
  }
  return {O::Keep, absent_since};
}

}  // namespace raze
