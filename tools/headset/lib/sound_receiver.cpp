#include "sound_receiver.h"

#include <opus/opus.h>

#include <algorithm>

namespace raze::sim {

std::unique_ptr<SoundReceiver> SoundReceiver::make(Sink sink) {
  int error = 0;
  OpusDecoder* d = opus_decoder_create(kRate, kChannels, &error);
  if (!d || error != OPUS_OK) return nullptr;
  std::unique_ptr<SoundReceiver> r(new SoundReceiver(std::move(sink)));
  r->decoder_ = d;
  r->pcm_.resize(static_cast<std::size_t>(kPacketFrames * kChannels) * 12);  // up to 120 ms
  return r;
}

SoundReceiver::~SoundReceiver() {
  if (decoder_) opus_decoder_destroy(decoder_);
}

void SoundReceiver::decode(std::span<const uint8_t> packet) {
  const int frames =
      opus_decode_float(decoder_, packet.data(), static_cast<opus_int32>(packet.size()),
                        pcm_.data(), static_cast<int>(pcm_.size() / kChannels), 0);
  if (frames < 0) {
    ++counts_.errors;
    conceal(1);
    return;
  }
  ++counts_.decoded;
  if (sink_) sink_(std::span(pcm_.data(), static_cast<std::size_t>(frames) * kChannels));
}

void SoundReceiver::conceal(uint32_t packets) {
  for (uint32_t i = 0; i < packets; ++i) {
    const int frames = opus_decode_float(decoder_, nullptr, 0, pcm_.data(), kPacketFrames, 0);
    if (frames > 0 && sink_) {
      sink_(std::span(pcm_.data(), static_cast<std::size_t>(frames) * kChannels));
    }
  }
}

void SoundReceiver::on_message(const SoundMessage& m) {
  ++counts_.messages;
  if (!last_) {
    last_ = m.sequence;
    decode(m.packet);
    return;
  }
  const uint32_t ahead = m.sequence - *last_;  // serial distance
  if (ahead == 0 || ahead > 0x80000000u) {
    ++counts_.late;
    return;
  }
  if (ahead >= 2) {
    // The packet just before this one rides along in it; anything older is gone.
    const uint32_t lost = ahead - 2 + (m.previous.empty() ? 1 : 0);
    if (lost > 0) {
      ++counts_.gaps;
      counts_.missing += lost;
      conceal(std::min(lost, kMaxConcealed));
    }
    if (!m.previous.empty()) {
      ++counts_.recovered;
      decode(m.previous);
    }
  }
  last_ = m.sequence;
  decode(m.packet);
}

}  // namespace raze::sim
