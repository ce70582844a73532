#pragma once
// The KDE Plasma backend: capture and input through KWin's protocols for trusted clients,
// displays from the compositor's outputs; the rest is shared, as on other Wayland desktops.

#include <memory>

#include "backend.h"

namespace raze::platform::kde {

// Whether KWin offers this program its screen-cast and fake-input protocols (it names the
// programs it trusts by their .desktop entries).
bool kwinOffered();

std::unique_ptr<Backend> makeKdePlatform();

}  // namespace raze::platform::kde
