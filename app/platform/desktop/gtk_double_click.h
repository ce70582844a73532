#pragma once
// The desktop's double-click rule as GTK has it (it follows the settings daemon through
// XSETTINGS). GTK is read only once the application has opened it; before, GTK's own defaults.

#include "input_sink.h"

namespace raze::platform::desktop {

DoubleClick gtkDoubleClick();

}  // namespace raze::platform::desktop
