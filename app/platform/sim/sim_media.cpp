#include "sim_media.h"

namespace raze::platform::sim {

std::unique_ptr<FrameSource> SimCapture::start(uint32_t, int, int, int, const std::string&,
                                               std::function<void(const Frame&)>,
                                               std::function<void(const std::string&)>,
                                               std::string* error) {
  if (error) *error = "the simulated desktop has no frames";
  return nullptr;
}

std::unique_ptr<VideoEncoder> SimEncoders::open(const EncoderSettings&, std::string* error) {
  if (error) *error = "the simulated desktop has no encoder";
  return nullptr;
}

bool SimSound::start(std::function<void(const float*, size_t, uint64_t)>,
                     std::function<void(const std::string&)>, std::string* error) {
  if (error) *error = "the simulated desktop has no sound";
  return false;
}

}  // namespace raze::platform::sim
