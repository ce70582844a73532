#pragma once
// One Opus encoder for the sound sent to headsets: 48 kHz stereo, restricted low delay,
// 10 ms frames. Owns the libopus state; moving it hands the state over.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "lib/result.h"

struct OpusEncoder;

namespace raze {

class Encoder {
 public:
  static constexpr int kSampleRate = 48000;
  static constexpr int kChannels = 2;
  static constexpr int kComplexity = 5;
  static constexpr std::size_t kFramePairs = 480;                       // 10 ms per channel
  static constexpr std::size_t kFrameFloats = kFramePairs * kChannels;  // interleaved
  static constexpr std::size_t kMaxPacket = 1500;

  // An encoder at `kbps` kbit/s. On failure the Error's code is the (negative) Opus error code.
  static Result<Encoder> create(uint32_t kbps);

  // Encodes exactly kFrameFloats interleaved samples into `out` (at most kMaxPacket bytes of
  // it are used) and gives the packet length, or an Error carrying the Opus error code. Any
  // other sample count is refused with OPUS_BAD_ARG rather than read past the span.
  Result<std::size_t> encode(std::span<const float> pcm, std::span<uint8_t> out);

  // The encoder's current settings, as libopus reports them (0 once moved from).
  int bitrate() const;
  int complexity() const;

 private:
  struct Destroy {
    void operator()(OpusEncoder* enc) const;
  };
  explicit Encoder(OpusEncoder* enc) : enc_(enc) {}

  std::unique_ptr<OpusEncoder, Destroy> enc_;
};

}  // namespace raze
