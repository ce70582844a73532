// Video entry points: the rate poll, frame sending and the whole-frame query, on the engine's
// headset streams (Host::streams()).

#include <cstring>

#include "guarded.h"
#include "handle.h"

using namespace raze;
using ffi::guarded;

extern "C" {

void link_rate(LinkHost* h, int32_t stream, LinkRate* out) {
  if (!h || !out) return;
  std::memset(out, 0, sizeof *out);
  guarded([&] {
    const auto rate = h->host->stream_rate(stream);
    if (!rate) return;
    out->kbps = rate->kbps;
    out->fps = rate->fps;
    out->fec = rate->fec;
    out->changed = rate->changed ? 1 : 0;
  });
}

uint64_t link_send_frame(LinkHost* h, uint32_t stream, uint32_t frame, uint32_t key,
                         uint64_t capture_us, const uint8_t* data, size_t len) {
  if (!h || stream >= kStreams || !data) return 0;
  return guarded<uint64_t>(0, [&] {
    return h->host->send_stream_frame(stream, frame, key, capture_us, {data, len});
  });
}

int32_t link_frame_whole(LinkHost* h, int32_t stream, uint32_t frame) {
  if (!h) return 0;
  return guarded<int32_t>(0, [&] { return h->host->streams().is_whole(stream, frame) ? 1 : 0; });
}

}  // extern "C"
