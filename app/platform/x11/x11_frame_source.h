#pragma once
// Frames of one RandR monitor: grabbed through shared memory on a connection of the source's
// own (grabs never wait on the shared connection's lock), converted to NV12 at the asked size,
// and handed over on a thread of its own. A grab follows a change XDamage reports inside the
// monitor, at most one per frame interval and at once after a still period; a still screen
// gives no frames. Only the part that changed is grabbed and converted again into the picture
// kept (when not scaled); a complete grab comes first, after a resize and when wished for.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "capture.h"
#include "threaded_frame_source.h"

namespace raze::platform::x11 {

// Engine-clock times of the steps of the frame being handed over (for the benchmarks).
struct FrameTimings {
  uint64_t grabStartUs = 0;
  uint64_t grabEndUs = 0;
  uint64_t convertEndUs = 0;
  uint64_t pixels = 0;  // grabbed and converted
};

struct FrameSourceRequest {
  uint32_t monitor = 0;  // the RandR monitor's name atom
  int width = 0;
  int height = 0;
  int fps = 60;
  std::string threadName;
};

class X11FrameSource final : public media::ThreadedFrameSource {
 public:
  // Null with `error` set when the monitor cannot be captured. Callbacks run on the source's
  // thread; they may call stop() (which then does not wait) but must not destroy the source.
  static std::unique_ptr<X11FrameSource> start(const FrameSourceRequest& request,
                                               std::function<void(const Frame&)> onFrame,
                                               std::function<void(const std::string&)> onStop,
                                               std::string* error);

  // Valid inside onFrame only.
  const FrameTimings& timings() const;

  class Worker;

 private:
  X11FrameSource(const std::shared_ptr<Worker>& worker, const std::string& threadName);

  Worker& worker_;  // the base shares it with the thread
};

}  // namespace raze::platform::x11
