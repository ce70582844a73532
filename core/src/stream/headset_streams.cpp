#include "stream/headset_streams.h"

#include <utility>

#include "session/log.h"

namespace raze {

std::shared_ptr<StreamSet> make_stream_set(const HeadsetHello& hello) {
  auto set = std::make_shared<StreamSet>();
  StreamPlan plan = plan_streams(hello);
  set->slots = std::move(plan.slots);
  set->count = plan.count;
  if (hello.audio) {
    if (auto made = Audio::create(hello.abr)) {
      set->audio = std::move(*made);
    } else {
      log_line("link: no sound for this headset: " + made.error().what);
    }
  }
  return set;
}

void HeadsetStreams::feed(std::shared_ptr<StreamSet> set) {
  std::lock_guard lock(streams_mutex_);
  fed_ = std::move(set);
}

void HeadsetStreams::on_loss(uint8_t stream, Micros now) {
  if (stream >= kStreams) return;
  std::lock_guard lock(streams_mutex_);
  if (!fed_) return;
  if (auto& slot = fed_->slots[stream]; slot && slot->rate) slot->rate->on_loss(now);
}

void HeadsetStreams::on_frame_report(const event::FrameReport& report) {
  std::lock_guard lock(streams_mutex_);
  if (!fed_) return;
  auto& slot = fed_->slots[report.stream % kStreams];
  if (!slot) return;
  if (slot->rate) slot->rate->on_whole(report.frame, report.first, report.second);
  if (report.whole) slot->note_whole(report.frame);
}

void HeadsetStreams::follow(const HostEvent& e) {
  if (const auto* connected = std::get_if<event::Connected>(&e)) {
    show(connected->streams.lock());
  } else if (std::holds_alternative<event::Disconnected>(e)) {
    show(nullptr);
  }
}

void HeadsetStreams::show(const std::shared_ptr<StreamSet>& set) {
  std::optional<Audio> audio;
  {
    std::lock_guard lock(streams_mutex_);
    shown_ = set;
    if (set) audio = std::exchange(set->audio, std::nullopt);
  }
  std::lock_guard lock(audio_mutex_);
  audio_ = std::move(audio);
}

StreamState* HeadsetStreams::shown_slot(int64_t stream) {
  if (!shown_ || stream < 0 || stream >= static_cast<int64_t>(kStreams)) return nullptr;
  auto& slot = shown_->slots[static_cast<std::size_t>(stream)];
  return slot ? &*slot : nullptr;
}

std::optional<HeadsetStreams::Rate> HeadsetStreams::rate(int64_t stream, Micros now,
                                                         Micros overflow_at) {
  std::lock_guard lock(streams_mutex_);
  StreamState* st = shown_slot(stream);
  if (!st) return std::nullopt;
  if (!st->rate) return Rate{.fps = st->fps, .fec = st->fec};
  if (overflow_at != 0) st->rate->on_receive_overflow(overflow_at);
  const bool changed = st->rate->tick(now);
  return Rate{.kbps = st->rate->rate_kbps(),
              .fps = st->rate->frame_rate(),
              .fec = st->rate->parity(),
              .changed = changed};
}

std::optional<HeadsetStreams::Send> HeadsetStreams::plan_send(int64_t stream, uint32_t frame,
                                                              std::size_t length) {
  std::lock_guard lock(streams_mutex_);
  const StreamState* st = shown_slot(stream);
  if (!st) return std::nullopt;
  return Send{.fec = st->fec_percent(), .pacing_kbps = st->pacing_kbps(frame, length)};
}

void HeadsetStreams::on_sent(int64_t stream, uint32_t frame, Micros sent_at, uint64_t bytes,
                             uint64_t length, bool burst) {
  std::lock_guard lock(streams_mutex_);
  if (StreamState* st = shown_slot(stream); st && st->rate) {
    st->rate->on_sent(frame, sent_at, bytes, length, burst);
  }
}

bool HeadsetStreams::is_whole(int64_t stream, uint32_t frame) {
  std::lock_guard lock(streams_mutex_);
  const StreamState* st = shown_slot(stream);
  return st && st->is_whole(frame);
}

void HeadsetStreams::feed_audio(std::span<const float> interleaved, Micros capture_us,
                                const SoundSink& send) {
  std::lock_guard lock(audio_mutex_);
  if (audio_) audio_->feed(interleaved, capture_us, send);
}

}  // namespace raze
