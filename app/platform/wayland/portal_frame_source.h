#pragma once
// Frames of one monitor through PipeWire, from the ScreenCast portal or another StreamOrigin. A
// thread of the source's own opens the stream (the portal may ask the user), then hands frames
// over: a new picture at once (converted to NV12 at the asked size on PipeWire's thread as it
// arrives), and, while none comes, an idle frame at each slot of the asked rate, as the X11
// source does. The
// compositor sends pictures only when the screen changes, so the last one is kept in NV12 and
// sent again whenever a complete frame is wanted; until the first one arrives, that is a black
// picture (a still screen may send none). For a new size, a copy of the newest picture as it
// came is converted again.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "capture.h"
#include "defaults.h"
#include "geometry.h"
#include "stream_origin.h"
#include "stream_pointer.h"
#include "threaded_frame_source.h"

namespace raze::platform::wayland {

struct PortalRequest {
  uint32_t display = 0;
  Rect bounds;  // the display's place in the layout, to tell whether the portal shares it
  int width = 0;
  int height = 0;
  int fps = 60;
  std::string threadName;
  // Where the pointer's place and image go when the portal can send them beside the picture
  // (cursor mode metadata); none: the pointer is drawn into the picture where it can be.
  StreamPointers* pointers = nullptr;
  // Where the stream comes from; none: the ScreenCast portal.
  std::shared_ptr<StreamOrigin> origin = nullptr;
  // The log lines' first word.
  std::string logPrefix = "wayland";
};

class PortalFrameSource final : public media::ThreadedFrameSource {
 public:
  // The user's consent is read from and kept in `defaults` (PortalConsent). Starts
  // at once; a refusal or failure comes through `onStop`, on the source's thread.
  static std::unique_ptr<PortalFrameSource> start(const PortalRequest& request, Defaults& defaults,
                                                  std::function<void(const Frame&)> onFrame,
                                                  std::function<void(const std::string&)> onStop,
                                                  std::string* error);

  class Worker;

 private:
  PortalFrameSource(const std::shared_ptr<Worker>& worker, const std::string& threadName);
};

}  // namespace raze::platform::wayland
