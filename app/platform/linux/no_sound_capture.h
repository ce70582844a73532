#pragma once
// Sound capture is not built yet.

#include "backend_parts.h"
#include "sound_capture.h"

namespace raze::platform::linux_x11 {

class NoSoundCapture final : public SoundCapture {
 public:
  bool start(std::function<void(const float*, size_t, uint64_t)>,
             std::function<void(const std::string&)>, std::string* error) override {
    *error = "sound capture is not built yet";
    return false;
  }
  void stop() override {}
};

inline std::unique_ptr<SoundCapture> makeSoundCapture() {
  return std::make_unique<NoSoundCapture>();
}

}  // namespace raze::platform::linux_x11
