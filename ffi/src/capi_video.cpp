// Video entry points: the rate poll, frame sending, the whole-frame query and the figures
// shown to the user, on the engine's headset streams (Host::streams()).

#include <algorithm>
#include <cstring>

#include "c_text.h"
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

int32_t link_stream_stats(LinkHost* h, int32_t stream, LinkStreamStats* out) {
  if (!h || !out || out->size < sizeof out->size) return 0;
  const std::size_t filled = std::min<std::size_t>(out->size, sizeof(LinkStreamStats));
  LinkStreamStats stats{};
  const int32_t found = guarded<int32_t>(0, [&]() -> int32_t {
    const auto figures = h->host->streams().figures(stream);
    if (!figures) return 0;
    const StreamTotals& t = figures->totals;
    stats.kbps = figures->kbps;
    stats.fps = figures->fps;
    stats.fec = figures->fec;
    stats.frames_sent = t.frames_sent;
    stats.wire_bytes = t.wire_bytes;
    stats.frames_whole = t.frames_whole;
    stats.loss_reports = t.loss_reports;
    stats.delivery_us = t.delivery_us;
    stats.deliveries = t.deliveries;
    stats.round_trip_us = t.round_trip_us;
    stats.round_trips = t.round_trips;
    return 1;
  });
  stats.size = static_cast<uint32_t>(filled);
  std::memcpy(out, &stats, filled);
  return found;
}

int32_t link_session_headset(LinkHost* h, char* key65, char* name128) {
  if (!h) return 0;
  return guarded<int32_t>(0, [&]() -> int32_t {
    const auto headset = h->host->streams().shown_headset();
    if (!headset) return 0;
    ffi::to_c(headset->key, key65, 65);
    ffi::to_c(headset->name, name128, 128);
    return 1;
  });
}

}  // extern "C"
