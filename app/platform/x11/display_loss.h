#pragma once
// The X server going away under GDK: Xlib calls an I/O error handler and then ends the
// process; GDK's own handler ends it at once and without a word. Ours logs, runs `lastWords`
// (the program's clean end: the headset told, the sound given back) and then ends it.

#include <functional>

namespace raze::platform::x11 {

// Replaces GDK's handler; call once GTK is started. `lastWords` runs on the thread that met
// the error, at most once.
void endCleanlyOnDisplayLoss(std::function<void()> lastWords);

}  // namespace raze::platform::x11
