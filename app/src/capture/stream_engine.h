#pragma once
// The engine calls the screen stream, its sound and the friends encoder make. The stream's
// rules are written against this so that tests can drive them with their own clock and
// answers; `linkEngine` is the real one over the engine's C interface.

#include <cstdint>
#include <memory>
#include <span>

#include "link_host.h"

namespace raze::app {

class StreamEngine {
 public:
  virtual ~StreamEngine() = default;
  // Microseconds of the engine clock.
  virtual uint64_t now() = 0;
  // The rate controller's step for `stream` (zeros when the engine has none).
  virtual LinkRate rate(int32_t stream) = 0;
  // The headset reported `frame` of `stream` complete.
  virtual bool frameWhole(int32_t stream, uint32_t frame) = 0;
  virtual void sendFrame(int32_t stream, uint32_t frame, bool key, uint64_t captureUs,
                         std::span<const uint8_t> annexB) = 0;
  // A 16 × 9 grid of RGB colours.
  virtual void sendColors(int32_t stream, std::span<const uint8_t> rgb) = 0;
  // `frames` interleaved stereo frames.
  virtual void sendAudio(const float* samples, size_t frames, uint64_t captureUs) = 0;
  virtual LinkPlan friendsPlan() = 0;
  // False when the engine did not take the frame (no friend watches, or its queue is full).
  virtual bool sendFriendsFrame(uint32_t frame, bool key, uint64_t captureUs,
                                std::span<const uint8_t> annexB) = 0;
};

std::unique_ptr<StreamEngine> linkEngine(LinkHost* host);

}  // namespace raze::app
