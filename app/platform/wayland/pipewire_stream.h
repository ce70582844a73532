#pragma once
// One PipeWire video stream from the portal's node, on a pw_thread_loop of its own. The newest
// picture of each batch of buffers that arrive is handed to `frame` on that thread while its
// buffer is still dequeued, straight from the buffer's memory (shared memory, or a DMA-BUF of
// linear layout mapped for reading): copy what is kept. With `cursor`, the stream asks for the
// pointer's metadata beside the pictures and hands each buffer's over. `ended` tells once why
// the stream stopped (the portal or the compositor went away).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace raze::platform::wayland {

struct PixelsIn {
  const uint8_t* bgrx = nullptr;  // bytes B, G, R, X (or A)
  int width = 0;
  int height = 0;
  int stride = 0;
  bool dmaBuf = false;  // from a DMA-BUF rather than shared memory
};

struct CursorUpdate;

class PipeWireStream {
 public:
  struct Callbacks {
    // The pixels are valid during the call only.
    std::function<void(const PixelsIn&)> frame;
    std::function<void(const std::string&)> ended;
    // Each buffer's cursor metadata, the stream being `width` x `height` pixels; none asked
    // for when empty.
    std::function<void(const CursorUpdate&, int width, int height)> cursor;
  };
  // Takes `fd` (closed on failure too); -1 reads the node on the session's own PipeWire. Null
  // with `error` set when the stream cannot connect.
  static std::unique_ptr<PipeWireStream> connect(int fd, uint32_t node, Callbacks callbacks,
                                                 std::string* error);
  ~PipeWireStream();
  PipeWireStream(const PipeWireStream&) = delete;
  PipeWireStream& operator=(const PipeWireStream&) = delete;

  struct State;

 private:
  explicit PipeWireStream(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace raze::platform::wayland
