#pragma once
// One PipeWire video stream from the portal's node, on a pw_thread_loop of its own. Each buffer
// that arrives is handed to `frame` on that thread while it is still queued (copy what is kept);
// `ended` tells once why the stream stopped (the portal or the compositor went away).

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
};

class PipeWireStream {
 public:
  struct Callbacks {
    std::function<void(const PixelsIn&)> frame;
    std::function<void(const std::string&)> ended;
  };
  // Takes `fd` (closed on failure too). Null with `error` set when the stream cannot connect.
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
