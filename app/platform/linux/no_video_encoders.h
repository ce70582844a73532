#pragma once
// No video encoder is built yet; the name is the one the software path will have.

#include "backend_parts.h"
#include "video_encoder.h"

namespace raze::platform::linux_x11 {

class NoVideoEncoders final : public VideoEncoders {
 public:
  std::string nameFor(bool) override { return "x264"; }
  std::unique_ptr<VideoEncoder> open(const EncoderSettings&, std::string* error) override {
    *error = "no video encoder yet";
    return nullptr;
  }
};

inline std::unique_ptr<VideoEncoders> makeVideoEncoders() {
  return std::make_unique<NoVideoEncoders>();
}

}  // namespace raze::platform::linux_x11
