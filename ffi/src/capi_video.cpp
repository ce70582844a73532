// Video entry points: the rate poll, frame sending and the whole-frame query. The stream-slot
// mutex is never held across the network send, so the event thread is not kept waiting.

#include <cstring>

#include "guarded.h"
#include "handle.h"

using namespace raze;
using ffi::guarded;

namespace {

// The slot of `stream`, or null for a bad number or an empty slot. Needs streams_mutex.
std::optional<ffi::StreamState>* slot_of(LinkHost& h, int64_t stream) {
  if (stream < 0 || stream >= static_cast<int64_t>(ffi::kStreams)) return nullptr;
  auto& slot = h.streams[static_cast<std::size_t>(stream)];
  return slot ? &slot : nullptr;
}

}  // namespace

extern "C" {

void link_rate(LinkHost* h, int32_t stream, LinkRate* out) {
  if (!h || !out) return;
  std::memset(out, 0, sizeof *out);
  guarded([&] {
    std::lock_guard lock(h->streams_mutex);
    auto* slot = slot_of(*h, stream);
    if (!slot) return;
    ffi::StreamState& st = **slot;
    if (st.rate) {
      if (const Micros at = h->host->last_receive_overflow()) st.rate->on_receive_overflow(at);
      const bool changed = st.rate->tick(now_us());
      out->kbps = st.rate->rate_kbps();
      out->fps = st.rate->frame_rate();
      out->fec = st.rate->parity();
      out->changed = changed ? 1 : 0;
    } else {
      out->fps = st.fps;
      out->fec = st.fec;
    }
  });
}

uint64_t link_send_frame(LinkHost* h, uint32_t stream, uint32_t frame, uint32_t key,
                         uint64_t capture_us, const uint8_t* data, size_t len) {
  if (!h || stream >= ffi::kStreams || !data) return 0;
  return guarded<uint64_t>(0, [&]() -> uint64_t {
    Host::Frame f;
    f.submit_us = now_us();
    {
      std::lock_guard lock(h->streams_mutex);
      auto* slot = slot_of(*h, stream);
      if (!slot) return 0;
      f.fec = (*slot)->fec_percent();
      f.pacing_kbps = (*slot)->pacing_kbps(frame, len);
    }
    f.stream = static_cast<uint8_t>(stream);
    f.number = frame;
    f.flags = static_cast<uint8_t>(key & 3);
    f.capture_us = capture_us;
    f.data = {data, len};
    const uint64_t sent = h->host->send_frame(f);
    {
      // The slot may have been rebuilt meanwhile; whatever controller it holds now hears of it.
      std::lock_guard lock(h->streams_mutex);
      if (auto* slot = slot_of(*h, stream); slot && (*slot)->rate) {
        (*slot)->rate->on_sent(frame, f.submit_us, sent, len, f.pacing_kbps == 0);
      }
    }
    return sent;
  });
}

int32_t link_frame_whole(LinkHost* h, int32_t stream, uint32_t frame) {
  if (!h) return 0;
  return guarded<int32_t>(0, [&]() -> int32_t {
    std::lock_guard lock(h->streams_mutex);
    auto* slot = slot_of(*h, stream);
    return slot && (*slot)->is_whole(frame) ? 1 : 0;
  });
}

}  // extern "C"
