#pragma once
// Whether the host accepts new pairing requests now.

#include <optional>

#include "clock/clock.h"

namespace raze {

// A host with no paired headset stays open this long after start, so a first headset can
// pair without the user opening the window.
constexpr Micros kFirstRunWindow = 900 * kSeconds;

// Open while the window deadline is ahead, or, with no headset paired, during the first
// 900 seconds after `started`.
bool pairing_open(std::optional<Micros> deadline, bool none_paired, Micros started, Micros now);

}  // namespace raze
