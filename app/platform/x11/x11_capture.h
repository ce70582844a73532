#pragma once
// Screen capture on X11: every listed display (RandR monitor) may be captured while an X server
// is there; each capture is an X11FrameSource with a connection and a thread of its own.

#include "capture.h"
#include "displays.h"

namespace raze::platform::x11 {

class XConnection;

class X11Capture final : public Capture {
 public:
  // `x` may be null (no X display): nothing may be captured then.
  X11Capture(XConnection* x, Displays& displays) : x_(x), displays_(displays) {}

  Shareable shareable() override;
  std::unique_ptr<FrameSource> start(uint32_t display, int width, int height, int fps,
                                     const std::string& threadName,
                                     std::function<void(const Frame&)> onFrame,
                                     std::function<void(const std::string&)> onStop,
                                     std::string* error) override;

 private:
  XConnection* x_;
  Displays& displays_;
};

}  // namespace raze::platform::x11
