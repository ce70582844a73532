#pragma once
// The X11 backend's own parts, each made by one function beside its code, so that the parts
// grow apart without touching the one place that owns them (x11_platform.cpp).

#include <memory>

#include "platform.h"

namespace raze::platform::x11 {

class XConnection;
class RandrDisplays;

// Screen capture through XShm, of the RandR monitors.
std::unique_ptr<Capture> makeCapture(XConnection* x, RandrDisplays& displays);
// Injection through XTest.
std::unique_ptr<InputSink> makeInputSink(XConnection* x, MainLoop& loop);

}  // namespace raze::platform::x11
