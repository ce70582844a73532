// Friend entry points: the plan the friends encoder polls, its frames, and switching friend
// sharing on and off.

#include "c_text.h"
#include "guarded.h"
#include "handle.h"

using namespace raze;
using ffi::guarded;

extern "C" {

void link_guest_plan(LinkHost* h, LinkPlan* out) {
  if (!h || !out) return;
  guarded([&] {
    const FriendPlan plan = h->host->friends().plan();
    out->count = plan.count;
    out->kbps = plan.kbps;
    out->fps = plan.fps;
    out->fec = plan.fec;
    out->key = plan.key;
  });
}

int32_t link_send_guest_frame(LinkHost* h, int32_t frame, uint32_t key, uint64_t capture_us,
                              const uint8_t* data, size_t len) {
  if (!h || !data) return 0;
  return guarded<int32_t>(0, [&]() -> int32_t {
    return h->host->friends().send_frame(frame, (key & 1) != 0, capture_us, now_us(), {data, len})
               ? 1
               : 0;
  });
}

void link_end_guests(LinkHost* h) {
  if (h) guarded([&] { h->host->friends().end("stopped on the Mac"); });
}

void link_enable_guests(LinkHost* h, const char* codec, uint32_t width, uint32_t height,
                        uint32_t fps, uint32_t kbps, uint32_t ir, int32_t audio) {
  if (!h) return;
  guarded([&] {
    FriendConfig config;
    config.codec = ffi::from_c(codec);  // empty becomes "hevc"
    config.width = width;
    config.height = height;
    config.fps = fps;
    config.kbps = kbps;
    config.ir = ir;
    config.audio = audio != 0;
    h->host->friends().enable(std::move(config));
  });
}

void link_disable_guests(LinkHost* h) {
  if (h) guarded([&] { h->host->friends().disable(); });
}

}  // extern "C"
