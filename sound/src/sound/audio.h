#pragma once
// The sound state of one headset session: buffers captured samples, cuts them into 10 ms
// Opus packets on a steady timeline and hands each finished sound message to a sink.
//
// Not locked: the owner keeps it under one mutex for the whole of each feed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "clock/clock.h"
#include "lib/result.h"
#include "sound/encoder.h"

namespace raze {

// Receives one sound message plaintext; the bytes are only valid during the call.
using SoundSink = std::function<void(std::span<const uint8_t> plaintext)>;

class Audio {
 public:
  static constexpr uint32_t kMinKbps = 32;
  static constexpr uint32_t kMaxKbps = 256;
  static constexpr Micros kPacketUs = 10 * kMillis;
  // A capture time further than this from the running timeline restarts it.
  static constexpr Micros kMaxDriftUs = 20 * kMillis;

  // The sound state for the "abr" setting (kbit/s, clamped to kMinKbps..kMaxKbps), or the
  // encoder's creation error.
  static Result<Audio> create(int64_t abr_kbps);

  explicit Audio(Encoder encoder);

  // Buffers interleaved stereo samples whose first pair was captured at `capture_us`, and
  // sends one message per complete 10 ms packet. A trailing lone float (half a pair) is
  // ignored so the channels never swap; an input without a whole pair does nothing.
  void feed(std::span<const float> interleaved, Micros capture_us, const SoundSink& send);

  uint32_t sequence() const { return sequence_; }
  Micros base_time() const { return base_us_; }
  std::size_t buffered_floats() const { return samples_.size(); }

 private:
  Encoder encoder_;
  std::vector<float> samples_;
  Micros base_us_ = 0;
  uint32_t sequence_ = 0;
  std::array<uint8_t, Encoder::kMaxPacket> packet_{};
  std::vector<uint8_t> previous_;
  std::vector<uint8_t> message_;
};

}  // namespace raze
