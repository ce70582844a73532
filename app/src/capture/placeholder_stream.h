#pragma once
// Stands in for the screen stream until capture and encoding exist: the headset stays
// connected and gets cursor, focus and input, but no picture.

#include "sharing/screen_stream.h"

namespace raze::app {

std::unique_ptr<ScreenStream> makePlaceholderStream(const StreamParams& params);

}  // namespace raze::app
