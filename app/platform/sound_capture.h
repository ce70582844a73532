#pragma once
// The computer's sound as it plays: interleaved float stereo at 48 kHz.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace raze::platform {

class SoundCapture {
 public:
  virtual ~SoundCapture() = default;
  // `onSamples` runs on the capture's own thread ("link-audio") with `frames` stereo frames
  // stamped on the engine clock; `onStop` when the sound server went away. False with `error`
  // set when capture cannot start.
  virtual bool start(
      std::function<void(const float* samples, size_t frames, uint64_t us)> onSamples,
      std::function<void(const std::string&)> onStop, std::string* error) = 0;
  // Returns once no callback runs any more.
  virtual void stop() = 0;
};

}  // namespace raze::platform
