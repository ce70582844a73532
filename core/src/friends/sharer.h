#pragma once
// The sharer check of friend maintenance: friends stay only while the headset that gave
// their tickets is connected, or briefly after it went.

#include <optional>
#include <string>
#include <string_view>

#include "clock/clock.h"

namespace raze {

// How long friends may watch without their sharer.
constexpr Micros kSharerGrace = 30 * kSeconds;

struct SharerCheck {
  enum class Outcome { Keep, EndOtherHeadset, EndSharerLeft };
  Outcome outcome = Outcome::Keep;
  std::optional<Micros> absent_since;  // the new sharer-absence time
};

// `sharer_connected`: the open headset session's key is among the tickets' sharers.
// `other_connected`: a headset session is open but it is not a sharer.
SharerCheck check_sharer(bool tickets_exist, bool sharer_connected, bool other_connected,
                         std::optional<Micros> absent_since, Micros now);

}  // namespace raze
