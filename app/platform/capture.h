#pragma once
// Screen capture: which displays may be captured, and a frame source per display.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace raze::platform {

// One captured picture in NV12 (a luma plane, then interleaved Cb Cr at half size), BT.709
// video range, at the size the capture was asked for. The planes are valid during the call
// that hands the frame over only.
struct Frame {
  int width = 0;
  int height = 0;
  const uint8_t* y = nullptr;
  const uint8_t* uv = nullptr;
  int yStride = 0;
  int uvStride = 0;
  uint64_t captureUs = 0;  // engine clock, taken right after the grab
  bool complete = true;    // false: nothing changed since the last frame (idle)
};

// 4:2:0 chroma halves both sides: a picture's size is even, and at least 2x2.
inline bool evenPictureSize(int width, int height) {
  return width >= 2 && height >= 2 && width % 2 == 0 && height % 2 == 0;
}

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The next frame is delivered complete even if nothing changed (a key frame needs one).
  virtual void wantComplete() = 0;
  // Frames of the new size follow; false with `error` set when the size cannot be had.
  virtual bool resize(int width, int height, std::string* error) = 0;
  // Returns once no frame is being handed over any more; no callback runs afterwards.
  virtual void stop() = 0;
};

struct Shareable {
  bool allowed = false;            // false: capture is not possible here
  std::string error;               // why, when not allowed
  std::vector<uint32_t> displays;  // ids of the displays that can be captured
};

class Capture {
 public:
  virtual ~Capture() = default;
  virtual Shareable shareable() = 0;
  // Frames of one display scaled to width × height, `fps` a second, on a thread of the
  // source's own named `threadName`; a slot missed is dropped, never queued. `onStop` tells
  // why capture ended by itself (the display went away, the server closed). Null with `error`
  // set when capture cannot start.
  virtual std::unique_ptr<FrameSource> start(uint32_t display, int width, int height, int fps,
                                             const std::string& threadName,
                                             std::function<void(const Frame&)> onFrame,
                                             std::function<void(const std::string&)> onStop,
                                             std::string* error) = 0;
};

}  // namespace raze::platform
