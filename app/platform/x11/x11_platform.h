#pragma once
// The X11 backend: every platform object for an X11 desktop session. It works without an X
// display too (no displays, no cursor, capture not allowed), so the application can still
// start and say why it cannot share.

#include <memory>

#include "backend.h"

namespace raze::platform::x11 {

// Connects to $DISPLAY if it can; reads the environment (XDG folders) once, here.
std::unique_ptr<Backend> makeX11Platform();

}  // namespace raze::platform::x11
