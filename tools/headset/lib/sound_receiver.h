#pragma once
// Turns the host's sound messages back into PCM. Each message repeats the packet before it, so
// one lost message costs nothing; longer gaps are filled by the decoder's loss concealment.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "session_messages.h"

struct OpusDecoder;

namespace raze::sim {

struct SoundCounts {
  uint64_t messages = 0;   // sound messages received
  uint64_t decoded = 0;    // packets decoded, recovered ones included
  uint64_t recovered = 0;  // packets taken from the repeated previous copy
  uint64_t missing = 0;    // packets never received: concealed
  uint64_t gaps = 0;       // runs of missing packets
  uint64_t late = 0;       // duplicates or packets older than what was played
  uint64_t errors = 0;     // packets the decoder refused
};

class SoundReceiver {
 public:
  static constexpr int kRate = 48000;
  static constexpr int kChannels = 2;
  static constexpr int kPacketFrames = 480;  // 10 ms
  // Longest gap filled by concealment; beyond it the output simply jumps.
  static constexpr uint32_t kMaxConcealed = 50;

  using Sink = std::function<void(std::span<const float>)>;

  // Nothing if the decoder cannot be made.
  static std::unique_ptr<SoundReceiver> make(Sink sink);
  ~SoundReceiver();

  void on_message(const SoundMessage& m);
  const SoundCounts& counts() const { return counts_; }

 private:
  explicit SoundReceiver(Sink sink) : sink_(std::move(sink)) {}
  void decode(std::span<const uint8_t> packet);
  void conceal(uint32_t packets);

  OpusDecoder* decoder_ = nullptr;
  Sink sink_;
  std::optional<uint32_t> last_;  // sequence of the last packet played
  std::vector<float> pcm_;
  SoundCounts counts_;
};

}  // namespace raze::sim
