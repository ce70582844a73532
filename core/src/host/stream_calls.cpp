// What the C interface does on the headset's streams: the rate poll, frames with the stream's
// parity and pacing, and sound through the session's encoder. The streams' mutex is never held
// across the network send, so the receive loop's reports are not kept waiting.

#include "host/host.h"

namespace raze {

std::optional<HeadsetStreams::Rate> Host::stream_rate(int64_t stream) {
  return streams_->rate(stream, now_us(), last_receive_overflow());
}

uint64_t Host::send_stream_frame(uint32_t stream, uint32_t number, uint32_t key, Micros capture_us,
                                 std::span<const uint8_t> data) {
  Frame f;
  f.submit_us = now_us();
  const auto plan = streams_->plan_send(stream, number, data.size());
  if (!plan) return 0;
  f.fec = plan->fec;
  f.pacing_kbps = plan->pacing_kbps;
  f.stream = static_cast<uint8_t>(stream);
  f.number = number;
  f.flags = static_cast<uint8_t>(key & 3);
  f.capture_us = capture_us;
  f.data = data;
  const uint64_t sent = send_frame(f);
  streams_->on_sent(stream, number, f.submit_us, sent, data.size(), f.pacing_kbps == 0);
  return sent;
}

void Host::send_stream_audio(std::span<const float> interleaved, Micros capture_us) {
  streams_->feed_audio(interleaved, capture_us,
                       [this](std::span<const uint8_t> message) { send_audio(message); });
}

}  // namespace raze
