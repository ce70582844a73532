#pragma once
// Where a frame source's PipeWire stream comes from: the ScreenCast portal, or a compositor's
// own screen-cast interface. Opened on the frame source's thread, asked while it runs.

#include <gio/gio.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace raze::platform::wayland {

struct OpenedStream {
  int fd = -1;  // the PipeWire connection to read the node on (taken); -1: the session's daemon
  uint32_t node = 0;
  bool cursorMetadata = false;  // the pointer's place and image come beside the picture
};

class StreamOrigin {
 public:
  virtual ~StreamOrigin() = default;
  // The stream of the display asked for, the user perhaps asked first; `context` is the
  // thread's default main context while the origin lives. None with `error` set; "stopped"
  // when `stopping` was set meanwhile.
  virtual std::optional<OpenedStream> open(GMainContext* context, bool pointerWanted,
                                           const std::atomic<bool>& stopping,
                                           std::string* error) = 0;
  // Without waiting: the reason once the stream's session ended.
  virtual std::optional<std::string> ended() = 0;
  // Ends what open() set up; the stream is disconnected before.
  virtual void close() = 0;
};

}  // namespace raze::platform::wayland
