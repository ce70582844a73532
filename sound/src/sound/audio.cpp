#include "sound/audio.h"

#include <algorithm>

#include "sound/message.h"

namespace raze {
namespace {

Micros distance(Micros a, Micros b) { return a > b ? a - b : b - a; }

}  // namespace

Result<Audio> Audio::create(int64_t abr_kbps) {
  const auto kbps =
      static_cast<uint32_t>(std::clamp<int64_t>(abr_kbps, int64_t{kMinKbps}, int64_t{kMaxKbps}));
  auto enc = Encoder::create(kbps);
  if (!enc) return enc.error();
  return Audio(std::move(*enc));
}

Audio::Audio(Encoder encoder) : encoder_(std::move(encoder)) {
  // Sized once so steady feeding never allocates.
  samples_.reserve(4 * Encoder::kFrameFloats);
  previous_.reserve(Encoder::kMaxPacket);
  message_.reserve(kSoundHeader + 2 * Encoder::kMaxPacket);
}

void Audio::feed(std::span<const float> interleaved, Micros capture_us, const SoundSink& send) {
  const std::size_t n = interleaved.size() & ~std::size_t{1};
  if (n == 0) return;

  // Where the new samples belong if the capture ran on without a break.
  const Micros expected =
      base_us_ + (samples_.size() / 2) * kSeconds / static_cast<Micros>(Encoder::kSampleRate);
  if (samples_.empty() || distance(capture_us, expected) > kMaxDriftUs) {
    samples_.clear();
    base_us_ = capture_us;
  }
  const auto whole = interleaved.first(n);
  samples_.insert(samples_.end(), whole.begin(), whole.end());

  std::size_t pos = 0;
  while (samples_.size() - pos >= Encoder::kFrameFloats) {
    const auto frame = std::span<const float>(samples_).subspan(pos, Encoder::kFrameFloats);
    // A failed encode loses these 10 ms; numbering and the previous packet stay.
    if (auto len = encoder_.encode(frame, packet_)) {
      const auto packet = std::span<const uint8_t>(packet_.data(), *len);
      ++sequence_;
      if (write_sound(message_, sequence_, base_us_, packet, previous_) && send) send(message_);
      previous_.assign(packet.begin(), packet.end());
    }
    pos += Encoder::kFrameFloats;
    base_us_ += kPacketUs;
  }
  samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(pos));
}

}  // namespace raze
