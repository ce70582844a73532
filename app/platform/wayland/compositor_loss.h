#pragma once
// The Wayland compositor going away under GDK: GDK ends the process itself, right after one
// line through GLib's log. That line is where the program's own clean end (the headset told,
// the sound given back) gets its turn.

#include <functional>

namespace raze::platform::wayland {

// Installs the program's GLib log writer (there is one per process), which otherwise writes as
// GLib's default one does. `lastWords` runs on the thread that met the loss, at most once.
void endCleanlyOnCompositorLoss(std::function<void()> lastWords);

}  // namespace raze::platform::wayland
