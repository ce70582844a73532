#pragma once
// The displays of a Wayland session: the compositor's outputs. An output's id is its global
// name; bounds are in layout coordinates (logical pixels), the pixel size is the mode's. Wayland
// has no primary output: the main display is the one at the layout's origin.

#include "displays.h"
#include "wayland_connection.h"

namespace raze::platform::wayland {

Display toDisplay(const OutputInfo& output);
// The output at the layout's origin, else the one nearest to it.
std::optional<uint32_t> mainOutput(const std::vector<OutputInfo>& outputs);

class WaylandDisplays final : public Displays {
 public:
  // `connection` may be null (no compositor): no displays then.
  explicit WaylandDisplays(WaylandConnection* connection) : connection_(connection) {}

  std::vector<Display> list() override;
  std::optional<uint32_t> mainId() override;
  // The compositor wakes its outputs on input; there is nothing to ask of it.
  void wake() override {}

 private:
  WaylandConnection* connection_;
};

}  // namespace raze::platform::wayland
