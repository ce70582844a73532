#pragma once
// The Linux input-event code of a headset button, as the Wayland compositors' input interfaces
// take it (wlroots' virtual pointer, mutter's remote desktop, KWin's fake input).

#include <linux/input-event-codes.h>

#include <cstdint>
#include <optional>

namespace raze::platform::wayland {

// 1 left, 2 right, 3 middle, 4 and 5 the side buttons; none for any other.
inline std::optional<uint32_t> evdevButton(int headsetButton) {
  switch (headsetButton) {
    case 1:
      return BTN_LEFT;
    case 2:
      return BTN_RIGHT;
    case 3:
      return BTN_MIDDLE;
    case 4:
      return BTN_SIDE;
    case 5:
      return BTN_EXTRA;
    default:
      return std::nullopt;
  }
}

}  // namespace raze::platform::wayland
