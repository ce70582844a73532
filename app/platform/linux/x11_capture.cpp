#include "x11_capture.h"

#include "backend_parts.h"
#include "randr_displays.h"
#include "x_connection.h"

namespace raze::platform::linux_x11 {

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

std::unique_ptr<FrameSource> X11Capture::start(uint32_t, int, int, int, const std::string&,
                                               std::function<void(const Frame&)>,
                                               std::function<void(const std::string&)>,
                                               std::string* error) {
  *error = "screen capture is not built yet";
  return nullptr;
}

std::unique_ptr<Capture> makeCapture(XConnection* x, RandrDisplays& displays) {
  return std::make_unique<X11Capture>(x, displays);
}

}  // namespace raze::platform::linux_x11
