#include "x11_capture.h"

#include <algorithm>

#include "randr_displays.h"
#include "x11_frame_source.h"
#include "x11_parts.h"
#include "x_connection.h"

namespace raze::platform::x11 {

Shareable X11Capture::shareable() {
  Shareable shareable;
  if (x_ == nullptr || !x_->alive()) {
    shareable.error = kNoXDisplay;
    return shareable;
  }
  shareable.allowed = true;
  for (const Display& d : displays_.list()) shareable.displays.push_back(d.id);
  return shareable;
}

std::unique_ptr<FrameSource> X11Capture::start(uint32_t display, int width, int height, int fps,
                                               const std::string& threadName,
                                               std::function<void(const Frame&)> onFrame,
                                               std::function<void(const std::string&)> onStop,
                                               std::string* error) {
  if (x_ == nullptr || !x_->alive()) {
    *error = kNoXDisplay;
    return nullptr;
  }
  std::vector<Display> displays = displays_.list();
  if (std::none_of(displays.begin(), displays.end(),
                   [display](const Display& d) { return d.id == display; })) {
    *error = "no display " + std::to_string(display);
    return nullptr;
  }
  FrameSourceRequest request{display, width, height, fps, threadName};
  return X11FrameSource::start(request, std::move(onFrame), std::move(onStop), error);
}

std::unique_ptr<Capture> makeCapture(XConnection* x, RandrDisplays& displays) {
  return std::make_unique<X11Capture>(x, displays);
}

}  // namespace raze::platform::x11
