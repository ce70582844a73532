// The sound, cursor, colour and text-focus entry points. Lengths are checked against the
// sizes the messages will carry before anything reaches the engine.

#include <cstddef>
#include <cstdint>
#include <limits>

#include "guarded.h"
#include "handle.h"

using namespace raze;
using ffi::guarded;

extern "C" {

void link_send_audio(LinkHost* h, const float* samples, size_t frames, uint64_t capture_us) {
  if (!h || !samples || frames > std::numeric_limits<size_t>::max() / 2) return;
  guarded([&] { h->host->send_stream_audio({samples, frames * 2}, capture_us); });
}

void link_send_cursor(LinkHost* h, uint32_t stream, int32_t x, int32_t y, int32_t visible,
                      int32_t shape) {
  if (!h) return;
  guarded(
      [&] { h->host->send_cursor(static_cast<uint8_t>(stream & 3), x, y, visible != 0, shape); });
}

void link_set_cursor_shape(LinkHost* h, int32_t shape, int32_t width, int32_t height, int32_t hot_x,
                           int32_t hot_y, const uint8_t* rgba, size_t len) {
  if (!h || !rgba) return;
  const uint64_t expected =
      uint64_t{static_cast<uint16_t>(width)} * static_cast<uint16_t>(height) * 4;
  if (len != expected) return;
  guarded([&] { h->host->set_cursor_shape(shape, width, height, hot_x, hot_y, {rgba, len}); });
}

void link_send_colors(LinkHost* h, uint32_t stream, uint32_t width, uint32_t height,
                      const uint8_t* rgb, size_t len) {
  if (!h || !rgb) return;
  const std::size_t expected =
      std::size_t{static_cast<uint8_t>(width)} * static_cast<uint8_t>(height) * 3;
  if (len != expected) return;
  guarded([&] {
    h->host->send_colors(static_cast<uint8_t>(stream & 3), width, height, {rgb, len});
  });
}

void link_send_text_focus(LinkHost* h, int32_t focused) {
  if (!h) return;
  guarded([&] { h->host->send_text_focus(focused != 0); });
}

}  // extern "C"
