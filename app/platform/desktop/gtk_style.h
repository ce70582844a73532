#pragma once
// The styles of our GTK windows, added to the screen once each.

namespace raze::platform::desktop {

// Adds the CSS `style` to the default screen the first time it is given; later calls with the
// same text (by address) do nothing. Main thread only, once GTK is up.
void addStyleOnce(const char* style);

}  // namespace raze::platform::desktop
