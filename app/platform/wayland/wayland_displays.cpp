#include "wayland_displays.h"

#include <cstdlib>

namespace raze::platform::wayland {

Display toDisplay(const OutputInfo& output) {
  Display d;
  d.id = output.id;
  d.bounds = {static_cast<double>(output.x), static_cast<double>(output.y),
              static_cast<double>(output.logicalWidth()),
              static_cast<double>(output.logicalHeight())};
  d.pixelWidth = (output.transform % 2 == 1) ? output.pixelHeight : output.pixelWidth;
  d.pixelHeight = (output.transform % 2 == 1) ? output.pixelWidth : output.pixelHeight;
  d.hz = output.refreshMilliHz / 1000.0;
  return d;
}

std::optional<uint32_t> mainOutput(const std::vector<OutputInfo>& outputs) {
  std::optional<uint32_t> best;
  int64_t bestDistance = 0;
  for (const OutputInfo& o : outputs) {
    const int64_t distance =
        std::abs(static_cast<int64_t>(o.x)) + std::abs(static_cast<int64_t>(o.y));
    if (!best || distance < bestDistance) {
      best = o.id;
      bestDistance = distance;
    }
  }
  return best;
}

std::vector<Display> WaylandDisplays::list() {
  std::vector<Display> displays;
  if (connection_ == nullptr) return displays;
  for (const OutputInfo& o : connection_->outputs()) displays.push_back(toDisplay(o));
  return displays;
}

std::optional<uint32_t> WaylandDisplays::mainId() {
  if (connection_ == nullptr) return std::nullopt;
  return mainOutput(connection_->outputs());
}

}  // namespace raze::platform::wayland
