#pragma once
// The simulated media: capture, encoders and sound, scripted by the tests.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform.h"

namespace raze::platform::sim {

class SimCapture final : public Capture {
 public:
  Shareable shareable() override { return content; }
  std::unique_ptr<FrameSource> start(uint32_t, int, int, int, const std::string&,
                                     std::function<void(const Frame&)>,
                                     std::function<void(const std::string&)>,
                                     std::string* error) override;
  Shareable content{true, "", {}};
};

class SimEncoders final : public VideoEncoders {
 public:
  std::string nameFor(bool hevc) override { return hevc ? "vaapi" : "x264"; }
  std::unique_ptr<VideoEncoder> open(const EncoderSettings&, std::string* error) override;
};

class SimSound final : public SoundCapture {
 public:
  bool start(std::function<void(const float*, size_t, uint64_t)>,
             std::function<void(const std::string&)>, std::string* error) override;
  void stop() override {}
};

}  // namespace raze::platform::sim
